// The Automation view: the selected project's recurring workflows (crawls,
// report and performance reviews) kept as gateway schedules, and the
// account's alerts.
import { gateway_is_local } from "../../config";
import type { ViewProps } from "../../shell/view_props";
import { PageHeader } from "../../widgets/PageHeader";
import { AlertList } from "./components/AlertList";
import { ScheduleFormCard } from "./components/ScheduleFormCard";
import { ScheduleList } from "./components/ScheduleList";
import { useAutomation } from "./use_automation";
import "./automation.css";

export function AutomationView({ projectId }: ViewProps) {
  const state = useAutomation(projectId);
  return (
    <div className="view automation-view">
      <PageHeader
        kicker="CONTINUOUS SEO"
        title="Schedules & Alerts"
        description={`${gateway_is_local() ? "Schedules kept in the local gateway stand-in's SQLite file" : "Schedules kept by the service gateway"} for crawling, reporting, publishing reviews and 7/30/90-day performance checks.`}
      />
      {state.loadError ? (
        <p className="au-error" role="alert">
          {state.loadError}
        </p>
      ) : null}
      <div className="au-grid">
        <ScheduleFormCard enabled={Boolean(projectId)} adding={state.adding} error={state.addError} onAdd={state.add} />
        <div className="stack">
          <ScheduleList schedules={state.schedules} loading={state.loading} onDelete={(id) => void state.remove(id)} />
          <AlertList alerts={state.alerts} loading={state.loading} onRead={(id) => void state.read(id)} />
        </div>
      </div>
    </div>
  );
}
