// Extraction over inspected pages: the URL list, the expression check and
// the value each type takes from one inspection. Fetched HTML is parsed with
// DOMParser only (nothing in it runs) and attribute values are read with
// getAttribute: a parsed document's `href` property resolves against the
// app's own address. A JavaScript body is never evaluated here; the renderer
// runs it in the page it renders.
import { regex_matches } from "../../lib/regex_matches";
import type { RegexAnswer } from "../../lib/regex_runner";
import type { HtmlInspection } from "../../records";

export type ExtractionType = "css" | "xpath" | "regex" | "javascript";

export const EXTRACTION_TYPES: { value: ExtractionType; label: string }[] = [
  { value: "css", label: "CSS selector" },
  { value: "xpath", label: "XPath expression" },
  { value: "regex", label: "Regular expression" },
  { value: "javascript", label: "JavaScript function body" },
];

export const EXTRACTION_PLACEHOLDERS: Record<ExtractionType, string> = {
  css: "main h1, meta[name=description]",
  xpath: "//meta[@name='description']/@content",
  regex: "<meta[^>]+name=[\"']description[\"'][^>]+content=[\"']([^\"']*)",
  javascript: "return [...document.querySelectorAll('h2')].map((h) => h.textContent.trim());",
};

export const MAX_URLS = 1000;

// Pasted logs the analyser takes at most (UTF-16 code units): tens of
// thousands of lines. A larger paste is refused before it reaches the field.
export const MAX_LOG_TEXT = 5_000_000;

export const MAX_MATCHES = 100;
const REGEX_FLAGS = "gims";

export interface InspectResult {
  url: string;
  status: number;
  finalUrl: string;
  title: string;
  canonical: string;
  value: string;
  failed?: boolean; // `value` is why nothing was extracted
}

// The first 1000 non-blank lines, trimmed.
export function url_lines(text: string, limit = MAX_URLS): string[] {
  const lines: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const trimmed = line.trim();
    if (!trimmed) continue;
    lines.push(trimmed);
    if (lines.length >= limit) break;
  }
  return lines;
}

const error_message = (error: unknown) => (error instanceof Error ? error.message : String(error));

// What is wrong with the expression, or "" when it can be used. The check
// runs a selector or XPath on `doc` (the page's own document); it compiles a
// regular expression; a script body is only checked for "return".
export function expression_error(type: ExtractionType, expression: string, doc: Document = document): string {
  if (!expression.trim()) return "Enter an extraction expression.";
  try {
    switch (type) {
      case "javascript":
        return /\breturn\b/.test(expression) ? "" : "Script must return a serializable value.";
      case "regex":
        new RegExp(expression, REGEX_FLAGS);
        return "";
      case "xpath":
        doc.evaluate(expression, doc, null, XPathResult.ANY_TYPE, null);
        return "";
      case "css":
        doc.querySelector(expression);
        return "";
    }
  } catch (error) {
    return error_message(error);
  }
}

export function parse_html(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

function xpath_values(doc: Document, expression: string): string[] {
  try {
    const snapshot = doc.evaluate(expression, doc, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
    const values: string[] = [];
    for (let i = 0; i < snapshot.snapshotLength && values.length < MAX_MATCHES; i++) {
      const node = snapshot.snapshotItem(i)!;
      values.push((node.nodeValue ?? node.textContent ?? "").trim());
    }
    return values;
  } catch {
    // An expression that selects no nodes (string(), count()) gives its value.
    return [doc.evaluate(expression, doc, null, XPathResult.STRING_TYPE, null).stringValue.trim()];
  }
}

// Each match's first group, else the whole match; at most 100. The view runs
// the same in a worker with a time limit (regex_run_args); this in-place form
// is for patterns known to be harmless.
export function regex_values(source: string, expression: string): string[] {
  return regex_matches(source, expression, REGEX_FLAGS, MAX_MATCHES);
}

// What the worker runs for a regular expression over one inspected page.
export const regex_run_args = (inspection: HtmlInspection, expression: string) => [inspection.sourceHtml, expression, REGEX_FLAGS, MAX_MATCHES] as const;

function css_values(doc: Document, expression: string): string[] {
  return [...doc.querySelectorAll(expression)]
    .slice(0, MAX_MATCHES)
    .map((el) => (el.getAttribute("content") ?? el.getAttribute("href") ?? el.textContent ?? "").trim());
}

// A script's answer as text; a script that failed is a failure, never the
// value "null" a script may return.
export const script_failed_text = (error: string) => `Script failed: ${error}`;

function script_value(inspection: HtmlInspection): string {
  const failure = typeof inspection.extractionError === "string" ? inspection.extractionError.trim() : "";
  if (failure) throw new Error(script_failed_text(failure));
  const result = inspection.extractionResult;
  if (typeof result === "string") return result;
  return JSON.stringify(result ?? null);
}

// The value one inspection gives for the expression: non-empty values joined
// with " | ".
// A regular expression's matches come from the worker (`regex`) when given.
export function extract_value(
  type: ExtractionType,
  expression: string,
  inspection: HtmlInspection,
  doc = parse_html(inspection.sourceHtml),
  regex?: RegexAnswer,
): string {
  if (type === "javascript") return script_value(inspection);
  if (regex && "error" in regex) throw new Error(regex.error);
  const values =
    type === "xpath"
      ? xpath_values(doc, expression)
      : type === "regex"
        ? (regex?.values ?? regex_values(inspection.sourceHtml, expression))
        : css_values(doc, expression);
  return values.filter((v) => v !== "").join(" | ");
}

// The canonical link's href as written (not resolved).
export function canonical_of(doc: Document): string {
  for (const link of doc.querySelectorAll("link[rel]")) {
    const rel = (link.getAttribute("rel") ?? "").toLowerCase().split(/\s+/);
    if (rel.includes("canonical")) return link.getAttribute("href") ?? "";
  }
  return "";
}

// A value that could not be extracted (the script failed, the expression
// threw or ran too long) is the failure's text, marked `failed`.
export function inspect_result(url: string, inspection: HtmlInspection, type: ExtractionType, expression: string, regex?: RegexAnswer): InspectResult {
  const doc = parse_html(inspection.sourceHtml);
  const chain = inspection.redirectChain ?? [];
  let value: string;
  let failed = false;
  try {
    value = extract_value(type, expression, inspection, doc, regex);
  } catch (error) {
    value = error_message(error);
    failed = true;
  }
  return {
    url,
    status: chain.length ? chain[chain.length - 1]!.status : 200,
    finalUrl: inspection.finalUrl,
    title: doc.title,
    canonical: canonical_of(doc),
    value,
    failed,
  };
}

export function failed_result(url: string, error: string): InspectResult {
  return { url, status: 0, finalUrl: "", title: "", canonical: "", value: error, failed: true };
}

// The arguments of the inspection for one URL: rendering and the script only
// for the JavaScript type.
export function inspection_args(type: ExtractionType, expression: string): { renderJavascript: boolean; extractionScript: string | null } {
  return type === "javascript" ? { renderJavascript: true, extractionScript: expression } : { renderJavascript: false, extractionScript: null };
}
