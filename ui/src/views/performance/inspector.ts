// The evidence the Page Performance Inspector shows from one full audit
// report: the filmstrip, the request waterfall, the LCP breakdown and the long
// tasks. Every text in it comes from the audited page and stays plain text;
// a filmstrip frame is only ever used as an image address starting
// "data:image/".
import { finite, record, records } from "../../lib/read";
import { report_of } from "./measurement";

type Obj = Record<string, unknown>;

function audit(report: unknown, id: string): Obj | null {
  return record(record(report_of(report)?.audits)?.[id]);
}

export function audit_details(report: unknown, id: string): unknown {
  return audit(report, id)?.details ?? null;
}

function items(report: unknown, id: string): Obj[] {
  return records(record(audit_details(report, id))?.items);
}

export interface Frame {
  src: string;
  timing: number;
}

const IMAGE_PREFIX = "data:image/";

// The first 12 thumbnails; data without the image prefix is taken as JPEG.
export function filmstrip(report: unknown): Frame[] {
  return items(report, "screenshot-thumbnails")
    .slice(0, 12)
    .filter((i) => typeof i.data === "string" && i.data)
    .map((i) => {
      const data = i.data as string;
      return { src: data.startsWith(IMAGE_PREFIX) ? data : `data:image/jpeg;base64,${data}`, timing: Math.round(finite(i.timing) ?? 0) };
    });
}

export interface RequestBar {
  url: string;
  start: number; // 0..1 of the latest end
  width: number; // 0..1
  kb: number;
}

// The first 60 requests, each from its request time to its end time, on the
// scale of the latest end.
export function waterfall(report: unknown): RequestBar[] {
  const requests = items(report, "network-requests").slice(0, 60);
  const times = requests.map((r) => {
    const start = finite(r.networkRequestTime) ?? finite(r.startTime) ?? 0;
    const end = finite(r.networkEndTime) ?? finite(r.endTime) ?? start;
    return { url: typeof r.url === "string" ? r.url : "", start, end: Math.max(start, end), size: finite(r.transferSize) ?? 0 };
  });
  const latest = Math.max(0, ...times.map((t) => t.end));
  return times.map((t) => ({
    url: t.url,
    start: latest > 0 ? t.start / latest : 0,
    width: latest > 0 ? (t.end - t.start) / latest : 0,
    kb: Math.round(t.size / 1024),
  }));
}

// The LCP evidence: the breakdown insight, else the LCP element audit.
export function lcp_breakdown(report: unknown): unknown {
  return audit_details(report, "lcp-breakdown-insight") ?? audit_details(report, "largest-contentful-paint-element");
}

// The first 30 long tasks as "{ms} ms · {url}" or "Unattributed task".
export function long_tasks(report: unknown): string[] {
  return items(report, "long-tasks")
    .slice(0, 30)
    .map((t) => {
      const url = typeof t.url === "string" && t.url ? t.url : "";
      return url ? `${Math.round(finite(t.duration) ?? 0)} ms · ${url}` : "Unattributed task";
    });
}

export function environment_of(report: unknown): unknown {
  const r = report_of(report) ?? {};
  return { lighthouseVersion: r.lighthouseVersion ?? null, environment: r.environment ?? null, configSettings: r.configSettings ?? null };
}

// JSON text for the inspector's evidence blocks.
export const json_text = (value: unknown): string => JSON.stringify(value ?? null, null, 2) ?? "null";
