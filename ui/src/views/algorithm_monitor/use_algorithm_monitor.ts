// The Algorithm Monitor's state: the update list (stored on this computer,
// refreshed on every open through the day-long cache, or forced), the
// project's Search Console property and one update's impact.
import { useCallback, useEffect, useState } from "react";
import { list_algorithm_updates, load_update_impact } from "../../api/algorithm";
import { load_google_properties } from "../../api/projects";
import { useMounted, useOpenUrl } from "../../hooks";
import { error_text } from "../../lib/errors";
import { read_json } from "../../lib/storage";
import { cached_remote_result } from "../../api/transport/cache";
import { notify } from "../../lib/notices";
import {
  NO_PROPERTY_TEXT,
  UPDATES_CACHE_MS,
  UPDATES_CACHE_NAME,
  UPDATES_STORAGE_KEY,
  keep_selection,
  read_updates,
  type Impact,
  type Update,
} from "./algorithm";

function stored_updates(): Update[] {
  return read_updates(read_json(window.localStorage, UPDATES_STORAGE_KEY));
}

export function useAlgorithmMonitor(projectId: string) {
  const [updates, setUpdates] = useState<Update[]>(stored_updates);
  const [selected, setSelected] = useState(() => updates[0]?.id ?? "");
  const [property, setProperty] = useState("");
  const [impact, setImpact] = useState<Impact | null>(null);
  const [error, setError] = useState("");
  const [refreshing, setRefreshing] = useState(false);
  const [analyzing, setAnalyzing] = useState(false);
  const live = useMounted();

  const load = useCallback(
    async (force: boolean) => {
      setRefreshing(true);
      try {
        const reply = await cached_remote_result(UPDATES_CACHE_NAME, () => list_algorithm_updates(force), UPDATES_CACHE_MS, force);
        const list = reply.updates;
        if (!live.current) return;
        setUpdates(list);
        setSelected((current) => keep_selection(list, current));
        try {
          window.localStorage.setItem(UPDATES_STORAGE_KEY, JSON.stringify(list));
        } catch {
          // The list stays on screen when storage is full.
        }
      } catch (e) {
        if (live.current) setError(error_text(e));
      } finally {
        if (live.current) setRefreshing(false);
      }
    },
    [live],
  );

  useEffect(() => {
    void load(false);
    if (!projectId) return;
    load_google_properties(projectId)
      .then((p) => live.current && setProperty((p?.gscProperty ?? "").trim()))
      .catch((e: unknown) => live.current && setError(error_text(e)));
  }, [load, projectId, live]);

  const select = (id: string) => {
    if (id === selected) return;
    setSelected(id);
    setImpact(null);
  };

  const analyze = async (id = selected) => {
    select(id);
    setError("");
    if (!property) {
      setError(NO_PROPERTY_TEXT);
      return;
    }
    setAnalyzing(true);
    try {
      const reply = await load_update_impact(property, id);
      if (live.current) setImpact(reply && typeof reply === "object" ? reply : null);
    } catch (e) {
      if (live.current) setError(error_text(e));
    } finally {
      if (live.current) setAnalyzing(false);
    }
  };

  // An update's status-dashboard page opens with the system; a failure shows as a notice.
  const open = useOpenUrl((e) => notify(error_text(e), "error"));

  return { updates, selected, select, property, impact, error, refreshing, analyzing, refresh: () => load(true), analyze, open };
}
