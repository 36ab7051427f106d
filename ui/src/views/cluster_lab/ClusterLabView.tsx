// The Cluster Lab: keywords grouped only when their live top-10 results share
// enough ranking URLs.
import { count_text } from "../../lib/text";
import { Network } from "lucide-react";
import { StatePanel } from "../../design/components";
import { table_export, type ExportFormat } from "../../lib/export_files";
import { useExport } from "../../hooks";
import type { ViewProps } from "../../shell/view_props";
import { ExportMenu } from "../../widgets/ExportMenu";
import { Field } from "../../widgets/Field";
import { LimitedTextArea, MAX_KEYWORD_TEXT } from "../../widgets/LimitedTextArea";
import { PageHeader } from "../../widgets/PageHeader";
import { ClusterCard } from "./components/ClusterCard";
import { CLUSTER_EXPORT_HEADERS, MAX_KEYWORDS, cluster_export_rows } from "./clusters";
import { useClusterLab } from "./use_cluster_lab";
import "./cluster_lab.css";

export function ClusterLabView({ projectId }: ViewProps) {
  const save_export = useExport(projectId);
  const state = useClusterLab();
  const running = state.checked !== null;

  const exportClusters = (format: ExportFormat) => {
    const file = table_export("SERP overlap clusters", CLUSTER_EXPORT_HEADERS, cluster_export_rows(state.clusters), format);
    save_export(`serp-overlap-clusters.${file.extension}`, file.content);
  };

  return (
    <div className="view cluster-view">
      <PageHeader
        kicker="LIVE SERP EVIDENCE"
        title="SERP-overlap Cluster Lab"
        description="Groups keywords only when search results contain enough of the same ranking URLs."
        actions={<ExportMenu onExport={exportClusters} disabled={!state.clusters.length} />}
      />
      <section className="card cl-input" aria-label="Keywords">
        <Field label="Keywords" hint={`One per line, or separated by commas or semicolons; the first ${MAX_KEYWORDS} are checked.`}>
          <LimitedTextArea className="input cl-text" rows={6} value={state.text} onChange={state.setText} limit={MAX_KEYWORD_TEXT} what="keyword list" />
        </Field>
        <div className="row wrap">
          <Field label="Minimum shared TOP 10 URLs">
            <input
              className="input cl-threshold"
              type="number"
              min={1}
              max={10}
              value={state.threshold}
              onChange={(e) => {
                const n = Math.floor(Number(e.target.value));
                if (Number.isFinite(n)) state.setThreshold(Math.min(10, Math.max(1, n)));
              }}
            />
          </Field>
          <span className="grow" />
          <button type="button" className="btn primary" disabled={running || state.empty} onClick={() => void state.analyze()}>
            {running ? `${state.checked} checked…` : "Analyze live SERPs"}
          </button>
        </div>
        {state.error ? (
          <p className="form-error" role="alert">
            {state.error}
          </p>
        ) : null}
      </section>
      {state.clusters.length ? (
        <>
          <p className="caption" role="status">
            {count_text(state.saved.length, "keyword")} in {count_text(state.clusters.length, "cluster")}
          </p>
          <div className="grid cl-grid">
            {state.clusters.map((c) => (
              <ClusterCard key={c.id} cluster={c} />
            ))}
          </div>
        </>
      ) : (
        <div className="card">
          <StatePanel icon={<Network size={22} />} title="No SERP evidence yet">
            Paste keywords and analyse their live results. Keywords join one cluster only when their top 10 results share enough URLs.
          </StatePanel>
        </div>
      )}
    </div>
  );
}
