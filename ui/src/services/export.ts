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

function html_table(headers: string[], rows: Cell[][], sheet = false): string {
  const head = `<tr>${headers.map((h) => `<th>${escape_html(h)}</th>`).join("")}</tr>`;
  const cell = (c: Cell) => (sheet ? xls_cell(c) : `<td>${escape_html(text_of(c))}</td>`);
  const body = rows.map((row) => `<tr>${row.map(cell).join("")}</tr>`).join("");
  return `<table><thead>${head}</thead><tbody>${body}</tbody></table>`;
}
export const csv_cell = (cell: Cell): string => {
  const text = text_of(cell);
  const safe = typeof cell === "string" && FORMULA_START.test(text) ? `'${text}` : text;
  return `"${safe.replace(/"/g, '""')}"`;
};

const HTML_STYLE =
  "body{font:14px system-ui,sans-serif;margin:32px;color:#17231d}" +
  "table{border-collapse:collapse}th,td{border:1px solid #ccd8d1;padding:9px;text-align:left}th{background:#edf6f1}";

export function table_export(title: string, headers: string[], rows: Cell[][], format: ExportFormat): ExportFile {
  switch (format) {
    case "csv":
      return {
        extension: "csv",
        mimeType: "text/csv;charset=utf-8",
        content: [headers, ...rows].map((line) => line.map(csv_cell).join(",")).join("\n"),
      };
    case "json": {
      const objects = rows.map((row) => Object.fromEntries(headers.map((h, i) => [h, row[i] ?? null])));
      return { extension: "json", mimeType: "application/json;charset=utf-8", content: JSON.stringify(objects, null, 2) };
    }
    case "xls":
      return {
        extension: "xls",
        mimeType: "application/vnd.ms-excel;charset=utf-8",
        content: `<html><head><meta charset="utf-8"></head><body>${html_table(headers, rows, true)}</body></html>`,
      };
    case "html": {
      const t = escape_html(title);
      return {
        extension: "html",
        mimeType: "text/html;charset=utf-8",
        content:
          `<!doctype html><html><head><meta charset="utf-8"><title>${t}</title><style>${HTML_STYLE}</style></head>` +
          `<body><h1>${t}</h1>${html_table(headers, rows)}</body></html>`,
      };
    }
  }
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
