// The Monitoring view's state: the project's monitors with their histories,
// the due checks every 30 s while the view is open (the first 30 s after
// opening), creating, checking and deleting monitors, and the message line.
import { useCallback, useEffect, useState } from "react";
import { monitor_due } from "../../analysis/monitoring";
import {
  create_local_monitor,
  delete_local_monitor,
  list_local_monitors,
  local_monitor_history,
  run_local_monitor,
  type LocalMonitor,
} from "../../api/monitors";
import { useAsync, useMounted, usePoll } from "../../hooks";
import { error_text } from "../../lib/errors";
import { load_project } from "../../services/loaders";
import { CREATED_MESSAGE, NEED_PROJECT_AND_URL, monitor_name, type History } from "./monitoring";

export const DUE_CHECK_MS = 30_000;

export interface MonitorDraft {
  name: string;
  url: string;
  expectedStatus: number;
  intervalMinutes: number;
  alertChannels: string[];
}

export const EMPTY_DRAFT: MonitorDraft = { name: "", url: "", expectedStatus: 200, intervalMinutes: 15, alertChannels: ["in-app", "email"] };

export interface Loaded {
  monitors: LocalMonitor[];
  history: History;
}

async function load(projectId: string): Promise<Loaded> {
  if (!projectId) return { monitors: [], history: {} };
  const monitors = await list_local_monitors(projectId);
  const histories = await Promise.all(monitors.map((m) => local_monitor_history(m.id).catch(() => [])));
  return { monitors, history: Object.fromEntries(monitors.map((m, i) => [m.id, histories[i]])) };
}

// Runs every due monitor one after the other; failures are ignored.
async function run_due(projectId: string): Promise<void> {
  if (!projectId) return;
  for (const m of await list_local_monitors(projectId)) {
    if (monitor_due(m, Date.now())) await run_local_monitor(m.id).catch(() => undefined);
  }
}

export function useMonitoring(projectId: string) {
  const loaded = useAsync(() => load(projectId), [projectId]);
  const [message, setMessage] = useState<{ text: string; kind: "error" | "success" } | null>(null);
  const [busy, setBusy] = useState<"create" | number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const live = useMounted();
  const { reload } = loaded;

  const fail = useCallback((error: unknown) => live.current && setMessage({ text: error_text(error), kind: "error" }), [live]);
  useEffect(() => {
    if (loaded.error !== undefined) fail(loaded.error);
  }, [loaded.error, fail]);
  useEffect(() => {
    if (loaded.data) setNow(Date.now());
  }, [loaded.data]);

  const refresh = useCallback(() => reload(true), [reload]);

  usePoll(
    async () => {
      await run_due(projectId);
      await reload(true);
    },
    () => {},
    { intervalMs: DUE_CHECK_MS, immediate: false, onError: () => {} },
    [projectId],
  );

  const create = async (draft: MonitorDraft): Promise<boolean> => {
    if (!projectId || !draft.url.trim()) {
      setMessage({ text: NEED_PROJECT_AND_URL, kind: "error" });
      return false;
    }
    setBusy("create");
    setMessage(null);
    try {
      const name = monitor_name(draft.name, draft.url);
      const id = await create_local_monitor({ projectId, name, url: draft.url.trim(), ...pick(draft) });
      await run_local_monitor(id);
      await reload(true);
      if (live.current) setMessage({ text: CREATED_MESSAGE, kind: "success" });
      return true;
    } catch (error) {
      fail(error);
      return false;
    } finally {
      if (live.current) setBusy(null);
    }
  };

  const check = async (monitor: LocalMonitor) => {
    setBusy(monitor.id);
    try {
      await run_local_monitor(monitor.id);
      await reload(true);
    } catch (error) {
      fail(error);
    } finally {
      if (live.current) setBusy(null);
    }
  };

  const remove = async (monitor: LocalMonitor) => {
    try {
      await delete_local_monitor(monitor.id);
      await reload(true);
    } catch (error) {
      fail(error);
    }
  };

  // The project's own domain, the rank trackers' default.
  const project = useAsync(async () => (projectId ? load_project(projectId) : null), [projectId]);
  const domain = typeof project.data?.domain === "string" ? project.data.domain : "";

  return {
    data: loaded.data,
    domain,
    loading: loaded.loading && loaded.data === undefined,
    message,
    setMessage,
    busy,
    now,
    refresh,
    create,
    check,
    remove,
  };
}

const pick = (d: MonitorDraft) => ({ expectedStatus: d.expectedStatus, intervalMinutes: d.intervalMinutes, alertChannels: d.alertChannels });
