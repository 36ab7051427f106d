// The dashboard's AutopilotCard (one card of the Overview).
import { format_date_time } from "../../../widgets/format";
import { Switch } from "../../../widgets/Switch";
import { type Schedule } from "../load";

export function AutopilotCard(props: {
  schedules: Schedule[];
  running: boolean;
  busy: boolean;
  onToggle: () => void;
  onRun: () => void;
  onReports: () => void;
  onOpen: () => void;
}) {
  const enabled = props.schedules.filter((s) => s.enabled !== false);
  const status = props.running ? "Running" : !enabled.length ? "Disabled" : "Scheduled";
  const next = enabled.filter((s) => s.nextRun).sort((a, b) => String(a.nextRun).localeCompare(String(b.nextRun)))[0];
  return (
    <section className="card ov-autopilot" aria-label="AI Autopilot">
      <div className="row spread">
        <span className="kicker">AI Autopilot</span>
        <span className={status === "Running" || status === "Scheduled" ? "pill ok" : "pill"}>{status}</span>
      </div>
      <div className="row">
        <Switch checked={enabled.length > 0} onChange={props.onToggle} label="AI Autopilot schedule" showLabel disabled={props.busy} />
      </div>
      <p className="caption">
        {!enabled.length
          ? "Enable a weekly analysis schedule for this project."
          : "Scheduled analysis collects evidence and prepares recommendations. Changes to your site require review."}
      </p>
      {next ? (
        <div className="stack ov-tight">
          <span className="caption">Next scheduled run</span>
          <span>
            {format_date_time(next.nextRun)} · {next.cadence}
          </span>
        </div>
      ) : null}
      <div className="row wrap">
        <button type="button" className="btn secondary small" onClick={props.onRun} disabled={props.running}>
          Run now
        </button>
        <button type="button" className="btn ghost small" onClick={props.onReports}>
          View activity reports
        </button>
        <button type="button" className="btn ghost small" onClick={props.onOpen}>
          Open SEO AI Autopilot
        </button>
      </div>
    </section>
  );
}

// ---- Search Console ---------------------------------------------------------------
