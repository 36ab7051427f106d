// The XML sitemap of the latest crawl's indexable HTML pages.
import { Download } from "lucide-react";

export function SitemapTab(props: { count: number; xml: string; onDownload: () => void }) {
  return (
    <section className="card stack">
      <div className="row">
        <div className="stack tb-tight grow">
          <h2 className="section-title">XML sitemap generator</h2>
          <p className="caption">
            <strong>{props.count.toLocaleString("en-US")}</strong> eligible URLs
          </p>
        </div>
        <button type="button" className="btn primary" disabled={!props.count} onClick={props.onDownload}>
          <Download size={16} aria-hidden="true" />
          Download XML
        </button>
      </div>
      <pre className="tb-code-block" aria-label="Sitemap XML">
        {props.xml}
      </pre>
    </section>
  );
}
