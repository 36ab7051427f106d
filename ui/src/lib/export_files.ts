// Export files made in the page, with no call to the core: tables as CSV,
// JSON, XLS or HTML (formula-safe cells, escaped markup), the project's file
// prefix, and a long text cut into the parts it travels to the core in.
import type { ExportEncoding } from "../api/exports";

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
// is the same as that of one `table_export` over all the lines: what `take`
// handed out along the way followed by the content of `finish`.
export interface TableWriter {
  add(rows: readonly Cell[][]): void;
  readonly lines: number;
  // Length (UTF-16 code units) of the text not yet taken.
  readonly pending: number;
  // The text made since the last take: the file's next part.
  take(): string;
  // The file, its content being the text not taken (all of it when nothing was).
  finish(): ExportFile;
}

export function table_writer(title: string, headers: string[], format: ExportFormat): TableWriter {
  let parts: string[] = [];
  let pending = 0;
  const push = (text: string) => {
    parts.push(text);
    pending += text.length;
  };
  let lines = 0;
  let line: (row: readonly Cell[]) => string;
  let separator = "";
  let close: string;
  switch (format) {
    case "csv":
      push(headers.map(csv_cell).join(","));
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
      push(
        sheet
          ? `<html><head><meta charset="utf-8"></head><body>${html_head(headers)}`
          : `<!doctype html><html><head><meta charset="utf-8"><title>${t}</title><style>${HTML_STYLE}</style></head><body><h1>${t}</h1>${html_head(headers)}`,
      );
      line = (row) => `<tr>${row.map(cell).join("")}</tr>`;
      close = "</tbody></table></body></html>";
      break;
    }
  }
  // JSON opens its list with the first line ("[]" when there is none).
  const opening = format === "json" ? "[\n" : "";
  return {
    add(rows) {
      if (rows.length === 0) return;
      const text = rows.map(line).join(separator);
      push(lines > 0 ? separator + text : format === "csv" ? separator + text : opening + text);
      lines += rows.length;
    },
    get lines() {
      return lines;
    },
    get pending() {
      return pending;
    },
    take() {
      const text = parts.join("");
      parts = [];
      pending = 0;
      return text;
    },
    finish() {
      const rest = parts.join("");
      const content = format === "json" ? (lines === 0 ? "[]" : `${rest}\n]`) : rest + close;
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

// Files a site serves under a fixed name at a fixed place: they are
// uploaded as they are, so their name stays.
export const ROLE_FILE_NAMES: ReadonlySet<string> = new Set(["llms.txt", "llms-full.txt", "pricing.md", "readme.md", "sitemap.xml", "robots.txt"]);

// `name` prefixed with the slug and "-", unless it already is or its name is
// fixed by its role.
export function prefixed_file_name(slug: string, name: string): string {
  if (!slug || ROLE_FILE_NAMES.has(name.toLowerCase()) || name.toLowerCase().startsWith(`${slug}-`)) return name;
  return `${slug}-${name}`;
}

// `content` cut into parts of at most `size` code units, never between the
// two halves of a surrogate pair, and for base64 at a multiple of 4 (each
// part decodes on its own).
export function split_content(content: string, size: number, encoding?: ExportEncoding): string[] {
  const step = encoding === "base64" ? Math.max(4, size - (size % 4)) : Math.max(2, size);
  const out: string[] = [];
  for (let start = 0; start < content.length;) {
    let end = Math.min(content.length, start + step);
    const last = content.charCodeAt(end - 1);
    if (end < content.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    out.push(content.slice(start, end));
    start = end;
  }
  return out;
}
