// Table export (CSV, JSON, XLS, HTML) and the export writer, which names the
// file after the project and saves it to the project's export folder or
// through the save dialog.
import { export_to_folder, save_export_file, type ExportEncoding } from "../api/exports";
import { load_export_settings, list_projects } from "../api/projects";
import { open_path } from "../api/system";
import { error_text } from "../lib/errors";
import { cached_remote_result } from "./cache";
import { notify } from "./notices";

export type ExportFormat = "csv" | "json" | "xls" | "html";
export type Cell = string | number | boolean | null | undefined;

export const EXPORT_FORMATS: { format: ExportFormat; label: string }[] = [
  { format: "csv", label: "CSV" },
  { format: "xls", label: "XLS" },
  { format: "json", label: "JSON" },
  { format: "html", label: "HTML" },
];

export interface ExportFile {
  extension: ExportFormat;
  mimeType: string;
  content: string;
}

const text_of = (cell: Cell): string => (cell === null || cell === undefined ? "" : String(cell));

export function escape_html(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

// A text cell that a spreadsheet would read as a formula (crawled titles and
// URLs are outside input) is kept as text: with a leading apostrophe in CSV,
// with the text number format in an XLS table. Numbers stay numbers.
const FORMULA_START = /^[=+\-@\t\r]/;

export const xls_cell = (cell: Cell): string => {
  const text = text_of(cell);
  const asText = typeof cell === "string" && FORMULA_START.test(text);
  return `<td${asText ? ` style="mso-number-format:'\\@'"` : ""}>${escape_html(text)}</td>`;
};

export const csv_cell = (cell: Cell): string => {
  const text = text_of(cell);
  const safe = typeof cell === "string" && FORMULA_START.test(text) ? `'${text}` : text;
  return `"${safe.replace(/"/g, '""')}"`;
};

const HTML_STYLE =
  "body{font:14px system-ui,sans-serif;margin:32px;color:#17231d}" +
  "table{border-collapse:collapse}th,td{border:1px solid #ccd8d1;padding:9px;text-align:left}th{background:#edf6f1}";

const html_cell = (sheet: boolean) => (c: Cell) => (sheet ? xls_cell(c) : `<td>${escape_html(text_of(c))}</td>`);
const html_head = (headers: string[]) => `<table><thead><tr>${headers.map((h) => `<th>${escape_html(h)}</th>`).join("")}</tr></thead><tbody>`;
const MIME_TYPES: Record<ExportFormat, string> = {
  csv: "text/csv;charset=utf-8",
  json: "application/json;charset=utf-8",
  xls: "application/vnd.ms-excel;charset=utf-8",
  html: "text/html;charset=utf-8",
};

// An export file written a batch of lines at a time, so that a large table
// never has to be held as cells nor turned into text in one piece. The text
// is the same as that of one `table_export` over all the lines.
export interface TableWriter {
  add(rows: readonly Cell[][]): void;
  readonly lines: number;
  finish(): ExportFile;
}

export function table_writer(title: string, headers: string[], format: ExportFormat): TableWriter {
  const parts: string[] = [];
  let lines = 0;
  let line: (row: readonly Cell[]) => string;
  let separator = "";
  let close: string;
  switch (format) {
    case "csv":
      parts.push(headers.map(csv_cell).join(","));
      line = (row) => row.map(csv_cell).join(",");
      separator = "\n";
      close = "";
      break;
    case "json":
      // JSON.stringify(objects, null, 2) written an object at a time: each
      // object's own text indented one more step (its values hold no line
      // feeds: JSON escapes them).
      line = (row) => `  ${JSON.stringify(Object.fromEntries(headers.map((h, i) => [h, row[i] ?? null])), null, 2).replace(/\n/g, "\n  ")}`;
      separator = ",\n";
      close = "";
      break;
    case "xls":
    case "html": {
      const sheet = format === "xls";
      const cell = html_cell(sheet);
      const t = escape_html(title);
      parts.push(
        sheet
          ? `<html><head><meta charset="utf-8"></head><body>${html_head(headers)}`
          : `<!doctype html><html><head><meta charset="utf-8"><title>${t}</title><style>${HTML_STYLE}</style></head><body><h1>${t}</h1>${html_head(headers)}`,
      );
      line = (row) => `<tr>${row.map(cell).join("")}</tr>`;
      close = "</tbody></table></body></html>";
      break;
    }
  }
  return {
    add(rows) {
      if (rows.length === 0) return;
      const text = rows.map(line).join(separator);
      parts.push(format === "csv" || lines > 0 ? separator + text : text);
      lines += rows.length;
    },
    get lines() {
      return lines;
    },
    finish() {
      let content: string;
      if (format === "json") content = lines === 0 ? "[]" : `[\n${parts.join("")}\n]`;
      else content = parts.join("") + close;
      return { extension: format, mimeType: MIME_TYPES[format], content };
    },
  };
}

export function table_export(title: string, headers: string[], rows: Cell[][], format: ExportFormat): ExportFile {
  const writer = table_writer(title, headers, format);
  writer.add(rows);
  return writer.finish();
}

// The project's file-name slug: "Śląsk Shop" → "slask-shop",
// "https://www.example.co.uk" → "example", "shop.example.com" → "shop".
export function project_slug(text: string): string {
  return text
    .toLowerCase()
    .normalize("NFKD")
    .replace(/\p{M}+/gu, "")
    .replace(/^https?:\/\//, "")
    .replace(/^www\./, "")
    .replace(/\.[a-z]{2,}(\.[a-z]{2,})?$/, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 64);
}

// `name` prefixed with the slug and "-", unless it already is.
export function prefixed_file_name(slug: string, name: string): string {
  if (!slug || name.toLowerCase().startsWith(`${slug}-`)) return name;
  return `${slug}-${name}`;
}

async function slug_of_project(projectId: string): Promise<string> {
  try {
    // Read once per page session (silently); a failure gives no slug.
    const projects = await cached_remote_result("export-projects", () => list_projects({ silent: true }), Infinity);
    const project = projects.find((p) => String(p.id) === projectId);
    if (!project) return "";
    return project_slug(String(project.name || project.domain || ""));
  } catch {
    return "";
  }
}

// Writes an export (text, or base64 of a binary file with `encoding`);
// answers the path written, or "" when cancelled.
export async function write_export(projectId: string, fileName: string, content: string, encoding?: ExportEncoding): Promise<string> {
  const name = prefixed_file_name(await slug_of_project(projectId), fileName);
  const settings = (await load_export_settings(projectId)) as { saveToDirectory?: boolean } | null;
  let path: string | null;
  if (settings?.saveToDirectory) {
    path = await export_to_folder(projectId, name, content, encoding);
  } else {
    path = await save_export_file(name, content, encoding);
    if (path == null) {
      notify("Export cancelled.", "warning");
      return "";
    }
  }
  const written = path;
  notify(`Export completed successfully — saved to ${written}`, "success", {
    label: "Open",
    onClick: () => {
      open_path(written).catch((error: unknown) => notify(error_text(error), "error"));
    },
  });
  return written;
}
