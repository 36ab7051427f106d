// What the URL inspector says: its tabs, which addresses may be opened
// outside, the details of a row, and the lines of the live fetch (running,
// failed or answered) and of the incoming links. Plain functions; a row's
// values and fetched HTML come back as text, for the view to write as text.
import { count_text } from "../../../lib/text";
import type { CrawlRow, HtmlInspection } from "../../../records";
import { progress_text, type ReadProgress } from "../../../lib/pages";

export type InspectorTab = "Details" | "Source HTML" | "Rendered HTML";
export const INSPECTOR_TABS: readonly InspectorTab[] = ["Details", "Source HTML", "Rendered HTML"];

// Incoming links show a page of this many at a time; outgoing links show
// this many at most.
export const LINK_PAGE = 50;
export const OUTGOING_LIMIT = 50;

export const FETCHING = "Fetching live HTML and redirect chain…";

// A section's label/value lines.
export type Pairs = [string, string][];

// The live fetch of the inspected URL: its answer once it came, or the text
// of its failure ("" while there is none).
export interface LiveFetch {
  inspection: HtmlInspection | null;
  error: string;
}

// Only https addresses are handed to the system's opener.
export function opens_outside(href: string): boolean {
  try {
    return new URL(href).protocol === "https:";
  } catch {
    return false;
  }
}

// The status line over the tabs: the failure, a waiting line, or nothing
// once the answer came.
export function fetch_status({ inspection, error }: LiveFetch): { text: string; failed: boolean } | null {
  if (error) return { text: error, failed: true };
  return inspection ? null : { text: FETCHING, failed: false };
}

// The headline figures of a row.
export function inspector_figures(row: CrawlRow): Pairs {
  return [
    ["Status", row.status === 0 ? "Error" : String(row.status)],
    ["Indexability", row.indexability],
    ["Depth", String(row.depth)],
    ["Response", `${row.responseTimeMs ?? 0} ms`],
  ];
}

export function delivery_items(row: CrawlRow): Pairs {
  return [
    ["Detected CDN", row.cdnProvider || "No recognized CDN header"],
    ["Transferred document", count_text(row.sizeBytes ?? 0, "byte")],
    ["Estimated transfer emissions", `${(row.carbonEstimateGrams ?? 0).toFixed(4)} gCO2e`],
    ["Estimation model", "Transfer only: 0.81 kWh/GB × 442 gCO2e/kWh; not a measured footprint"],
  ];
}

export function metadata_items(row: CrawlRow): Pairs {
  return [
    ["Title", row.title],
    ["Description", row.description],
    ["H1", row.h1],
    ["H2", row.h2],
    ["Canonical", row.canonical],
    ["Robots", [row.robots, row.xRobotsTag].filter((d) => d).join(" · ")],
  ];
}

export const outgoing_items = (row: CrawlRow): Pairs => (row.outgoingUrls ?? []).slice(0, OUTGOING_LIMIT).map((url): [string, string] => ["To", url]);

export interface SectionText {
  title: string;
  pending?: string; // shown in place of the lines while they are awaited
  items: Pairs;
}

// The redirect chain: counted once the fetch answered or failed.
export function redirect_section(fetch: LiveFetch): SectionText {
  const settled = fetch.inspection !== null || fetch.error !== "";
  const chain = fetch.inspection?.redirectChain ?? [];
  return {
    title: settled ? `Redirect chain (${chain.length})` : "Redirect chain (…)",
    pending: settled ? undefined : "Waiting for the live fetch…",
    items: chain.map((hop, i): [string, string] => [`Hop ${i + 1}`, `${hop.status} · ${hop.url}${hop.location ? ` → ${hop.location}` : ""}`]),
  };
}

// One HTML tab: the failure, a waiting line, an empty answer or the HTML
// itself (as text).
export type HtmlShown = { kind: "error" | "pending" | "empty" | "html"; text: string };

export function html_shown(tab: Exclude<InspectorTab, "Details">, fetch: LiveFetch): HtmlShown {
  if (fetch.error) return { kind: "error", text: fetch.error };
  if (!fetch.inspection) return { kind: "pending", text: FETCHING };
  const html = tab === "Source HTML" ? fetch.inspection.sourceHtml : fetch.inspection.renderedHtml;
  return html ? { kind: "html", text: html } : { kind: "empty", text: "The page returned no HTML." };
}

// The incoming links as far as they are read.
export interface IncomingText {
  total: number | null; // null while the first answer is awaited
  shown: number;
  error: string;
  progress: ReadProgress | null;
}

export function incoming_section({ total, shown, error, progress }: IncomingText): { title: string; pending?: string; more: string } {
  if (total === null) {
    return {
      title: "Incoming links (…)",
      pending: error ? `Could not read the incoming links: ${error}` : `Reading the crawl's links…${progress ? ` ${progress_text(progress)}` : ""}`,
      more: "",
    };
  }
  const left = total - shown;
  return { title: `Incoming links (${total})`, more: `Show ${Math.min(LINK_PAGE, left)} more of ${left}` };
}
