// Extraction over inspected pages: the URL list, the expression check and
// the value each type takes from one inspection. Fetched HTML is parsed with
// DOMParser only (nothing in it runs) and attribute values are read with
// getAttribute: a parsed document's `href` property resolves against the
// app's own address. A JavaScript body is never evaluated here; the renderer
// runs it in the page it renders.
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
export const MAX_MATCHES = 100;
const REGEX_FLAGS = "gims";

export interface InspectResult {
  url: string;
  status: number;
  finalUrl: string;
  title: string;
  canonical: string;
  value: string;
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

// Each match's first group, else the whole match; at most 100. matchAll moves
// past an empty match, so a pattern that matches nothing still ends.
export function regex_values(source: string, expression: string): string[] {
  const values: string[] = [];
  for (const match of source.matchAll(new RegExp(expression, REGEX_FLAGS))) {
    values.push((match[1] ?? match[0]).trim());
    if (values.length >= MAX_MATCHES) break;
  }
  return values;
}

function css_values(doc: Document, expression: string): string[] {
  return [...doc.querySelectorAll(expression)]
    .slice(0, MAX_MATCHES)
    .map((el) => (el.getAttribute("content") ?? el.getAttribute("href") ?? el.textContent ?? "").trim());
}

function script_value(result: unknown): string {
  if (typeof result === "string") return result;
  return JSON.stringify(result ?? null);
}

// The value one inspection gives for the expression: non-empty values joined
// with " | ".
export function extract_value(type: ExtractionType, expression: string, inspection: HtmlInspection, doc = parse_html(inspection.sourceHtml)): string {
  if (type === "javascript") return script_value(inspection.extractionResult);
  const values =
    type === "xpath" ? xpath_values(doc, expression) : type === "regex" ? regex_values(inspection.sourceHtml, expression) : css_values(doc, expression);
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

export function inspect_result(url: string, inspection: HtmlInspection, type: ExtractionType, expression: string): InspectResult {
  const doc = parse_html(inspection.sourceHtml);
  const chain = inspection.redirectChain ?? [];
  let value: string;
  try {
    value = extract_value(type, expression, inspection, doc);
  } catch (error) {
    value = error_message(error);
  }
  return {
    url,
    status: chain.length ? chain[chain.length - 1]!.status : 200,
    finalUrl: inspection.finalUrl,
    title: doc.title,
    canonical: canonical_of(doc),
    value,
  };
}

export function failed_result(url: string, error: string): InspectResult {
  return { url, status: 0, finalUrl: "", title: "", canonical: "", value: error };
}

// The arguments of the inspection for one URL: rendering and the script only
// for the JavaScript type.
export function inspection_args(type: ExtractionType, expression: string): { renderJavascript: boolean; extractionScript: string | null } {
  return type === "javascript" ? { renderJavascript: true, extractionScript: expression } : { renderJavascript: false, extractionScript: null };
}
