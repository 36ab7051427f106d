// The Algorithm Monitor: the official update timeline and the project's
// Search Console comparison before and during one update.
import { RefreshCw } from "lucide-react";
import type { ViewProps } from "../../shell/view_props";
import { format_date_time } from "../../widgets/format";
import { PageHeader } from "../../widgets/PageHeader";
import { Select } from "../../widgets/Select";
import { ImpactPanel } from "./components/ImpactPanel";
import { TimelineTable } from "./components/TimelineTable";
import { timeline_order } from "./algorithm";
import { useAlgorithmMonitor } from "./use_algorithm_monitor";
import "./algorithm_monitor.css";

export function AlgorithmMonitorView({ projectId }: ViewProps) {
  const state = useAlgorithmMonitor(projectId);
  const options = timeline_order(state.updates).map((u) => ({
    value: u.id,
    label: u.external_desc || u.id,
    description: `${format_date_time(u.begin)} · ${u.end === null ? "Rolling out" : "Completed"}`,
  }));

  return (
    <div className="view algorithm-view">
      <PageHeader
        kicker="OFFICIAL GOOGLE UPDATE INTELLIGENCE"
        title="Algorithm Monitor"
        description="Verified update timeline and Search Console impact analysis. Correlation is not represented as causation."
        actions={
          <button type="button" className="btn secondary" onClick={() => void state.refresh()} disabled={state.refreshing}>
            <RefreshCw size={16} aria-hidden="true" />
            Refresh official feed
          </button>
        }
      />
      <section className="card am-analyze" aria-label="Impact analysis">
        <div className="row wrap">
          <div className="grow am-select">
            <Select label="Update" placeholder="No updates loaded" value={state.selected} options={options} onChange={state.select} />
          </div>
          <button type="button" className="btn primary" disabled={!state.selected || state.analyzing} onClick={() => void state.analyze()}>
            {state.analyzing ? "Analyzing…" : "Analyze impact"}
          </button>
        </div>
        <p className="caption">{state.property ? `Search Console property: ${state.property}` : "Search Console property: none saved for this project"}</p>
        {state.error ? (
          <p className="form-error" role="alert">
            {state.error}
          </p>
        ) : null}
      </section>
      {state.impact ? <ImpactPanel impact={state.impact} /> : null}
      <TimelineTable updates={state.updates} selected={state.selected} onAnalyze={(id) => void state.analyze(id)} onOpen={(url) => void state.open(url)} />
    </div>
  );
}
