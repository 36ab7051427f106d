// The Expired Domains view: the stored candidate list, synced from the
// public list and filled from pasted exports, scored against the target
// site and ranked.
import { useState } from "react";
import { RefreshCw, Upload } from "lucide-react";
import type { ViewProps } from "../../shell/view_props";
import { MetricCards } from "../../widgets/MetricCards";
import { PageHeader } from "../../widgets/PageHeader";
import { CandidateTable } from "./components/CandidateTable";
import { ImportPanel } from "./components/ImportPanel";
import { SettingsCard } from "./components/SettingsCard";
import { NO_FILTERS, type Filters } from "./expired";
import { useExpiredDomains } from "./use_expired_domains";
import "./expired_domains.css";

export function ExpiredDomainsView({ projectId }: ViewProps) {
  const state = useExpiredDomains(projectId);
  const [importing, setImporting] = useState(false);
  const [filters, setFilters] = useState<Filters>(NO_FILTERS);
  const { scored } = state;
  const count = (decision: string) => scored.filter((c) => c.decision === decision).length;

  return (
    <div className="view expired-view">
      <PageHeader
        kicker="DOMAIN OPPORTUNITY MONITOR"
        title="Expired Domains"
        description="Track expired domains and rank candidates by selected topic, backlink signals, age and spam risk."
        actions={
          <>
            <button type="button" className="btn secondary" onClick={() => setImporting(true)} disabled={importing}>
              <Upload size={16} aria-hidden="true" />
              Import export
            </button>
            <button type="button" className="btn primary" onClick={() => void state.sync()} disabled={state.syncing}>
              <RefreshCw size={16} aria-hidden="true" className={state.syncing ? "spin" : undefined} />
              {state.syncing ? "Syncing…" : "Sync public list"}
            </button>
          </>
        }
      />
      <SettingsCard settings={state.settings} onChange={state.change} />
      {state.status ? (
        <p className="caption ed-status" role="status">
          {state.status}
        </p>
      ) : null}
      {importing ? <ImportPanel onImport={state.importText} onClose={() => setImporting(false)} /> : null}
      <MetricCards
        label="Candidate summary"
        metrics={[
          { label: "Buy candidates", value: count("Buy candidate"), detail: "Score 75+, DP 30+, strong topic, clean history", tone: "ok" },
          { label: "Manual review", value: count("Review"), detail: "Relevant with some link evidence", tone: "warning" },
          { label: "Rejected", value: count("Reject") + count("Hard reject"), detail: "Weak evidence or a hard risk", tone: "critical" },
          { label: "Tracked domains", value: state.candidates.length, detail: "Stored on this computer" },
        ]}
      />
      <CandidateTable rows={scored} filters={filters} onFilters={setFilters} onVerify={state.verify} />
      <p className="caption ed-footer">
        A high score is a shortlist signal, not a purchase recommendation. Verify the best 10–20 backlinks, anchors, Wayback history, trademark exposure and
        current registration status before buying.
      </p>
    </div>
  );
}
