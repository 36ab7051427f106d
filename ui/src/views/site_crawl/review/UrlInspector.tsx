// The URL inspector: a drawer over the results with the row's details, the
// live fetch (redirect chain, source and rendered HTML as plain text) and
// links to outside validators. A row's values and fetched HTML are outside
// input and are only ever written as text.
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { ExternalLink, X } from "lucide-react";
import { inspect_url_html } from "../../../api/crawl_tools";
import { open_url } from "../../../api/system";
import { useAsync } from "../../../hooks";
import { error_text } from "../../../lib/errors";
import type { CrawlRow } from "../../../records";
import { progress_text, type CrawlSource } from "../../../services/crawl_pages";
import { notify } from "../../../services/notices";
import { inspector_issues, rich_results_url, schema_validator_url } from "./review_rows";
import { LINK_PAGE, useIncomingLinks } from "./use_incoming_links";

const LINK_LIMIT = 50;
type InspectorTab = "Details" | "Source HTML" | "Rendered HTML";
const TABS: InspectorTab[] = ["Details", "Source HTML", "Rendered HTML"];

// A link opened through the system's https-only opener; any other address
// shows as a disabled link with the reason.
export function OutsideLink({ href, children }: { href: string; children: ReactNode }) {
  let https = false;
  try {
    https = new URL(href).protocol === "https:";
  } catch {
    https = false;
  }
  if (!https) {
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
        open_url(href).catch((error: unknown) => notify(error_text(error), "error"));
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
  const [tab, setTab] = useState<InspectorTab>("Details");
  const inspected = useAsync(() => inspect_url_html(row.url, true), [row.url]);
  const inspection = inspected.data ?? null;
  const fetchError = inspected.error === undefined ? "" : error_text(inspected.error);
  const panel = useRef<HTMLElement>(null);
  const incoming = useIncomingLinks(source, row.url);

  // A modal drawer: the page behind takes no focus or clicks while it is open.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const page = document.getElementById("root");
    const wasInert = page?.hasAttribute("inert") ?? true;
    if (!wasInert) page?.setAttribute("inert", "");
    panel.current?.focus();
    return () => {
      if (!wasInert) page?.removeAttribute("inert");
      before?.focus?.();
    };
  }, []);

  const chain = inspection?.redirectChain ?? [];
  const issues = inspector_issues(row);
  const outgoing = row.outgoingUrls ?? [];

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
          <OutsideLink href={row.url}>Open URL</OutsideLink>
          <OutsideLink href={rich_results_url(row.url)}>Rich Results Test</OutsideLink>
          <OutsideLink href={schema_validator_url(row.url)}>Schema.org validator</OutsideLink>
          <p className="caption">Local checks detect markup defects; Google remains the authority for current rich-result eligibility and policy.</p>
        </div>

        <div className="inspector-status" role="status">
          {fetchError ? (
            <span className="inspector-error">{fetchError}</span>
          ) : inspection ? null : (
            <span className="muted">Fetching live HTML and redirect chain…</span>
          )}
        </div>

        <div className="inspector-tabs" role="tablist" aria-label="Inspector sections">
          {TABS.map((name) => (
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
                <div>
                  <span className="caption">Status</span>
                  <strong>{row.status === 0 ? "Error" : row.status}</strong>
                </div>
                <div>
                  <span className="caption">Indexability</span>
                  <strong>{row.indexability}</strong>
                </div>
                <div>
                  <span className="caption">Depth</span>
                  <strong>{row.depth}</strong>
                </div>
                <div>
                  <span className="caption">Response</span>
                  <strong>{row.responseTimeMs ?? 0} ms</strong>
                </div>
              </div>
              <Section
                title="Delivery evidence"
                items={[
                  ["Detected CDN", row.cdnProvider || "No recognized CDN header"],
                  ["Transferred document", `${row.sizeBytes ?? 0} bytes`],
                  ["Estimated transfer emissions", `${(row.carbonEstimateGrams ?? 0).toFixed(4)} gCO2e`],
                  ["Estimation model", "Transfer only: 0.81 kWh/GB × 442 gCO2e/kWh; not a measured footprint"],
                ]}
              />
              <Section
                title="Search metadata"
                items={[
                  ["Title", row.title],
                  ["Description", row.description],
                  ["H1", row.h1],
                  ["H2", row.h2],
                  ["Canonical", row.canonical],
                  ["Robots", [row.robots, row.xRobotsTag].filter((d) => d).join(" · ")],
                ]}
              />
              <Section
                title={inspection || fetchError ? `Redirect chain (${chain.length})` : "Redirect chain (…)"}
                pending={inspection || fetchError ? undefined : "Waiting for the live fetch…"}
                items={chain.map((hop, i): [string, string] => [`Hop ${i + 1}`, `${hop.status} · ${hop.url}${hop.location ? ` → ${hop.location}` : ""}`])}
              />
              <Section title={`Issues (${issues.length})`} items={issues.map((text, i): [string, string] => [`Issue ${i + 1}`, text])} />
              <IncomingLinks links={incoming} />
              <Section title={`Outgoing links (${outgoing.length})`} items={outgoing.slice(0, LINK_LIMIT).map((url): [string, string] => ["To", url])} />
            </>
          ) : (
            <HtmlText label={tab} error={fetchError} text={inspection ? (tab === "Source HTML" ? inspection.sourceHtml : inspection.renderedHtml) : null} />
          )}
        </div>
      </aside>
    </div>,
    document.body,
  );
}

function IncomingLinks({ links }: { links: ReturnType<typeof useIncomingLinks> }) {
  const { list, shown, error, progress, more, loadingMore } = links;
  const pending = list
    ? undefined
    : error
      ? `Could not read the incoming links: ${error}`
      : `Reading the crawl's links…${progress ? ` ${progress_text(progress)}` : ""}`;
  return (
    <Section
      title={list ? `Incoming links (${list.total})` : "Incoming links (…)"}
      pending={pending}
      items={shown.map((url): [string, string] => ["From", url])}
    >
      {list && error ? <p className="inspector-error">{error}</p> : null}
      {more ? (
        <button type="button" className="btn ghost" disabled={loadingMore} onClick={more}>
          {loadingMore ? "Loading more…" : `Show ${Math.min(LINK_PAGE, list!.total - shown.length)} more of ${list!.total - shown.length}`}
        </button>
      ) : null}
    </Section>
  );
}

function HtmlText({ label, text, error }: { label: string; text: string | null; error: string }) {
  if (error) return <p className="inspector-error">{error}</p>;
  if (text === null) return <p className="muted">Fetching live HTML and redirect chain…</p>;
  if (!text) return <p className="muted">The page returned no HTML.</p>;
  return (
    <pre className="inspector-html" aria-label={label} tabIndex={0}>
      {text}
    </pre>
  );
}
