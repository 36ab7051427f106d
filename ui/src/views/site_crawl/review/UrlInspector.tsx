// The URL inspector: a drawer over the results with the row's details, the
// live fetch (redirect chain, source and rendered HTML as plain text) and
// links to outside validators. Its state and calls live in
// use_url_inspector, its texts in inspector.ts. A row's values and fetched
// HTML are outside input and are only ever written as text.
import { useId, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { ExternalLink, X } from "lucide-react";
import type { CrawlRow } from "../../../records";
import type { CrawlSource } from "../../../services/crawl_pages";
import {
  delivery_items,
  fetch_status,
  html_shown,
  incoming_section,
  INSPECTOR_TABS,
  inspector_figures,
  metadata_items,
  opens_outside,
  outgoing_items,
  redirect_section,
  type InspectorTab,
  type LiveFetch,
} from "./inspector";
import { inspector_issues, rich_results_url, schema_validator_url } from "./review_rows";
import type { IncomingLinksState } from "./use_incoming_links";
import { useUrlInspector } from "./use_url_inspector";

// A link opened through the system's https-only opener (`onOpen`); any other
// address shows as a disabled link with the reason.
export function OutsideLink({ href, onOpen, children }: { href: string; onOpen: (url: string) => void; children: ReactNode }) {
  if (!opens_outside(href)) {
    return (
      <span className="inspector-link disabled" aria-disabled="true" title="Only https addresses can be opened from Pellark.">
        {children}
        <span className="caption">(only https addresses can be opened from Pellark)</span>
      </span>
    );
  }
  return (
    <a
      className="inspector-link"
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      onClick={(event) => {
        event.preventDefault();
        onOpen(href);
      }}
    >
      {children}
      <ExternalLink size={12} aria-hidden="true" />
    </a>
  );
}

function Section({ title, items, pending, children }: { title: string; items: [string, string][]; pending?: string; children?: ReactNode }) {
  return (
    <section className="inspector-section" aria-label={title}>
      <h3 className="inspector-section-title">{title}</h3>
      {pending ? (
        <p className="muted">{pending}</p>
      ) : items.length === 0 ? (
        <p className="muted">None</p>
      ) : (
        <dl className="inspector-pairs">
          {items.map(([label, value], i) => (
            <div key={`${i}-${label}`} className="inspector-pair">
              <dt>{label}</dt>
              <dd>{value || "—"}</dd>
            </div>
          ))}
        </dl>
      )}
      {children}
    </section>
  );
}

export interface UrlInspectorProps {
  row: CrawlRow;
  // The crawl on display, for the incoming links.
  source: CrawlSource | null;
  onClose: () => void;
}

export function UrlInspector({ row, source, onClose }: UrlInspectorProps) {
  const titleId = useId();
  const { tab, setTab, fetch, incoming, openUrl, panel } = useUrlInspector(row, source);
  const status = fetch_status(fetch);
  const issues = inspector_issues(row);
  const outgoing = row.outgoingUrls ?? [];
  const open = (url: string) => void openUrl(url);

  return createPortal(
    <div className="inspector-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <aside
        ref={panel}
        className="inspector"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <header className="inspector-head">
          <div className="stack grow">
            <span className="kicker">URL DETAIL INSPECTOR</span>
            <h2 className="section-title inspector-title" id={titleId}>
              {row.title || row.url}
            </h2>
            <span className="caption inspector-url">{row.url}</span>
          </div>
          <button type="button" className="btn ghost icon" aria-label="Close inspector" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>

        <div className="inspector-links">
          <OutsideLink href={row.url} onOpen={open}>
            Open URL
          </OutsideLink>
          <OutsideLink href={rich_results_url(row.url)} onOpen={open}>
            Rich Results Test
          </OutsideLink>
          <OutsideLink href={schema_validator_url(row.url)} onOpen={open}>
            Schema.org validator
          </OutsideLink>
          <p className="caption">Local checks detect markup defects; Google remains the authority for current rich-result eligibility and policy.</p>
        </div>

        <div className="inspector-status" role="status">
          {status ? <span className={status.failed ? "inspector-error" : "muted"}>{status.text}</span> : null}
        </div>

        <div className="inspector-tabs" role="tablist" aria-label="Inspector sections">
          {INSPECTOR_TABS.map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={tab === name}
              className={tab === name ? "inspector-tab active" : "inspector-tab"}
              onClick={() => setTab(name)}
            >
              {name}
            </button>
          ))}
        </div>

        <div className="inspector-body">
          {tab === "Details" ? (
            <>
              <div className="inspector-figures">
                {inspector_figures(row).map(([label, value]) => (
                  <div key={label}>
                    <span className="caption">{label}</span>
                    <strong>{value}</strong>
                  </div>
                ))}
              </div>
              <Section title="Delivery evidence" items={delivery_items(row)} />
              <Section title="Search metadata" items={metadata_items(row)} />
              <Section {...redirect_section(fetch)} />
              <Section title={`Issues (${issues.length})`} items={issues.map((text, i): [string, string] => [`Issue ${i + 1}`, text])} />
              <IncomingLinks links={incoming} />
              <Section title={`Outgoing links (${outgoing.length})`} items={outgoing_items(row)} />
            </>
          ) : (
            <HtmlText tab={tab} fetch={fetch} />
          )}
        </div>
      </aside>
    </div>,
    document.body,
  );
}

function IncomingLinks({ links }: { links: IncomingLinksState }) {
  const { list, shown, error, progress, more, loadingMore } = links;
  const text = incoming_section({ total: list ? list.total : null, shown: shown.length, error, progress });
  return (
    <Section title={text.title} pending={text.pending} items={shown.map((url): [string, string] => ["From", url])}>
      {list && error ? <p className="inspector-error">{error}</p> : null}
      {more ? (
        <button type="button" className="btn ghost" disabled={loadingMore} onClick={more}>
          {loadingMore ? "Loading more…" : text.more}
        </button>
      ) : null}
    </Section>
  );
}

function HtmlText({ tab, fetch }: { tab: Exclude<InspectorTab, "Details">; fetch: LiveFetch }) {
  const shown = html_shown(tab, fetch);
  if (shown.kind === "error") return <p className="inspector-error">{shown.text}</p>;
  if (shown.kind !== "html") return <p className="muted">{shown.text}</p>;
  return (
    <pre className="inspector-html" aria-label={tab} tabIndex={0}>
      {shown.text}
    </pre>
  );
}
