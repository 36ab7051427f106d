// The site's robots file as the crawlers see it: its address and status,
// each bot allowed or blocked, sitemaps and the IndexNow hint.
import { Ban, CircleCheck } from "lucide-react";
import type { IndexerAccess } from "../../../records";

export function AccessCard({ access }: { access: IndexerAccess }) {
  const bots = Object.entries(access.botAccess ?? {});
  const sitemaps = access.sitemaps?.length ?? 0;
  return (
    <section className="card rq-access" aria-labelledby="rq-access-title">
      <div className="stack rq-tight">
        <h2 className="section-title" id="rq-access-title">
          Indexer access
        </h2>
        <span className="caption rq-url">
          {access.robotsUrl} · HTTP {access.robotsStatus}
        </span>
      </div>
      <ul className="rq-bots">
        {bots.map(([bot, allowed]) => (
          <li key={bot} className={allowed ? "pill ok" : "pill critical"}>
            {allowed ? <CircleCheck size={12} aria-hidden="true" /> : <Ban size={12} aria-hidden="true" />}
            {bot} {allowed ? "allowed" : "blocked"}
          </li>
        ))}
      </ul>
      <p className="caption">
        {sitemaps > 0 ? `${sitemaps} sitemap declaration(s) found.` : "No Sitemap declaration found in robots.txt."}{" "}
        {access.indexnowHint ? "IndexNow hint detected." : "IndexNow is not advertised; consider it for Bing-compatible engines."}
      </p>
    </section>
  );
}
