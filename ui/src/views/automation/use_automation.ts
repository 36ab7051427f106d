// The Automation view's state: the schedules and the account's alerts, loaded
// together; adding a schedule (its failure shown), deleting one and marking an
// alert read (their failures ignored), each followed by a reload.
import { useState } from "react";
import { list_alerts, mark_alert_read, type Alert } from "../../api/alerts";
import { QUIET } from "../../api/notice";
import { create_schedule, delete_schedule, list_schedules, type Schedule } from "../../api/schedules";
import { useAsync, useMounted, useScheduleRuns } from "../../hooks";
import { error_text } from "../../lib/errors";
import { schedule_request, type ScheduleForm } from "./automation";

export interface AutomationData {
  schedules: Schedule[];
  alerts: Alert[];
}

const list = <T>(answer: unknown): T[] => (Array.isArray(answer) ? (answer as T[]) : []);

export function useAutomation(projectId: string) {
  const data = useAsync<AutomationData>(async () => {
    const [schedules, alerts] = await Promise.all([list_schedules(), list_alerts()]);
    return { schedules: list<Schedule>(schedules), alerts: list<Alert>(alerts) };
  }, []);
  const [adding, setAdding] = useState(false);
  const [addError, setAddError] = useState("");
  const live = useMounted();
  const reload = () => data.reload(true);

  // A run of the scheduler moves a schedule's times and may raise alerts.
  useScheduleRuns(() => void reload());

  // Answers whether the schedule was added (the form then starts afresh).
  const add = async (form: ScheduleForm): Promise<boolean> => {
    if (!projectId || adding) return false;
    setAdding(true);
    setAddError("");
    try {
      await create_schedule(schedule_request(form, projectId), QUIET);
      await reload();
      return true;
    } catch (error) {
      if (live.current) setAddError(error_text(error));
      return false;
    } finally {
      if (live.current) setAdding(false);
    }
  };

  const ignoring = (action: () => Promise<unknown>) => async () => {
    try {
      await action();
    } catch {
      // Not reported: the reload shows what the gateway keeps.
    }
    await reload();
  };

  const schedules = (data.data?.schedules ?? []).filter((s) => String(s.projectId) === projectId);
  return {
    schedules,
    alerts: data.data?.alerts ?? [],
    loading: data.loading && data.data === undefined,
    loadError: data.error === undefined ? "" : error_text(data.error),
    adding,
    addError,
    add,
    remove: (id: number | string) => ignoring(() => delete_schedule(id, QUIET))(),
    read: (id: number | string) => ignoring(() => mark_alert_read(id))(),
  };
}
