// Search Console and Analytics data on the gateway: a property's keyword rows
// (GET /keywords/gsc, the gateway's default window unless `days` is given,
// or the period before it) and the daily figures and Analytics rows of the
// Google data route (GET /integrations/google/data). Keyword rows and the
// daily rows (keyed by date) are decoded here alike: keys as text, each
// figure (clicks, impressions, CTR, position) a finite number or absent.
import type { KeywordRow } from "../analysis/search_evidence";
import { QUIET, gateway, query, type Notice } from "./call";
import { list, num, record, records, str } from "../lib/read";

export type { KeywordRow };

export interface KeywordRows {
  rows: KeywordRow[];
}

const key_text = (value: unknown): string => (typeof value === "number" && Number.isFinite(value) ? String(value) : str(value));

const keyword_row = (value: unknown): KeywordRow | undefined => {
  const r = record(value);
  if (!r) return undefined;
  const row: KeywordRow = { keys: list(r.keys, key_text) };
  for (const field of ["clicks", "impressions", "ctr", "position"] as const) {
    const figure = num(r[field]);
    if (figure !== undefined) row[field] = figure;
  }
  if (typeof r.query === "string") row.query = r.query;
  return row;
};

export function read_keyword_rows(value: unknown): KeywordRows {
  return { rows: list(record(value)?.rows, keyword_row) };
}

export async function search_console_keywords(property: string, days?: number, previous = false, notice: Notice = QUIET): Promise<KeywordRows> {
  const answer = await gateway<unknown>(`/keywords/gsc${query({ property, days, period: previous ? "previous" : undefined })}`, notice);
  return read_keyword_rows(answer);
}

// The rows of the Google data route, each an object as the gateway sent it.
export interface DataRows {
  rows: Record<string, unknown>[];
}

const data_rows = (value: unknown): DataRows => ({ rows: records(record(value)?.rows) });

// Search Console's daily figures for a period (or the period before it):
// rows keyed by their date.
export const search_console_daily = async (property: string, days: number, previous: boolean, notice: Notice = QUIET): Promise<KeywordRows> =>
  read_keyword_rows(
    await gateway<unknown>(
      `/integrations/google/data${query({ service: "gsc", property, dimension: "date", days, period: previous ? "previous" : undefined })}`,
      notice,
    ),
  );

// An Analytics property's rows.
export const analytics_rows = async (property: string, notice: Notice = QUIET): Promise<DataRows> =>
  data_rows(await gateway<unknown>(`/integrations/google/data${query({ service: "ga4", property })}`, notice));
