// One SERP-overlap cluster: its keywords with intent and overlap, and the
// ranking URLs they share.
import { count_text } from "../../../lib/text";
import type { Cluster } from "../clusters";
import { overlap_in } from "../clusters";

export function ClusterCard({ cluster }: { cluster: Cluster }) {
  return (
    <section className="card cl-card" aria-label={`Cluster ${cluster.id}`}>
      <div className="row spread">
        <span className="kicker">CLUSTER {cluster.id}</span>
        <span className="pill">{count_text(cluster.keywords.length, "keyword")}</span>
      </div>
      <h3 className="section-title">{cluster.preferredKeyword}</h3>
      <ul className="cl-keywords">
        {cluster.keywords.map((k) => (
          <li key={k.keyword} className="row spread">
            <span className="grow truncate">{k.keyword}</span>
            <span className={`pill ${k.intent === "Commercial" ? "warning" : k.intent === "Tool" ? "opportunity" : ""}`}>{k.intent}</span>
            <span className="caption">{overlap_in(cluster, k)} overlap</span>
          </li>
        ))}
      </ul>
      <details className="cl-shared">
        <summary className="caption">Shared ranking evidence ({cluster.sharedUrls.length})</summary>
        <ul>
          {cluster.sharedUrls.map((u) => (
            <li key={u} className="caption cl-url">
              {u}
            </li>
          ))}
        </ul>
      </details>
    </section>
  );
}
