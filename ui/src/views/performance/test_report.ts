// A small audit result shaped like the runner's output, for the view's tests:
// a mobile audit of one page with its metric audits, two failing audits, the
// filmstrip, requests and long tasks. `report` overrides fields of it.

export interface ReportOverrides {
  score?: number | null;
  url?: string;
  version?: string;
  formFactor?: string;
  lcp?: number;
  cls?: number;
  fetchTime?: string;
}

export function test_report(o: ReportOverrides = {}): Record<string, unknown> {
  const url = o.url ?? "http://127.0.0.1:8080/";
  const formFactor = o.formFactor ?? "mobile";
  return {
    lighthouseVersion: o.version ?? "12.8.2",
    requestedUrl: url,
    finalUrl: url,
    finalDisplayedUrl: url,
    fetchTime: o.fetchTime ?? "2026-12-01T10:00:00.000Z",
    userAgent: "Mozilla/5.0 (Linux; Android 11) Chrome/120.0.0.0 Mobile",
    environment: { hostUserAgent: "Mozilla/5.0 (X11; Linux x86_64) HeadlessChrome/120.0.6099.224", benchmarkIndex: 1800 },
    configSettings: {
      formFactor,
      throttlingMethod: "simulate",
      throttling: { rttMs: 150, throughputKbps: 1638.4, cpuSlowdownMultiplier: 4 },
      screenEmulation: { mobile: formFactor === "mobile", width: 412, height: 823, deviceScaleFactor: 1.75, disabled: false },
    },
    categories: { performance: { id: "performance", title: "Performance", score: o.score === undefined ? 0.72 : o.score } },
    audits: {
      "first-contentful-paint": { id: "first-contentful-paint", title: "First Contentful Paint", score: 0.8, numericValue: 1650.2, displayValue: "1.7 s" },
      "largest-contentful-paint": { id: "largest-contentful-paint", title: "Largest Contentful Paint", score: 0.6, numericValue: o.lcp ?? 3120.5 },
      "cumulative-layout-shift": { id: "cumulative-layout-shift", title: "Cumulative Layout Shift", score: 0.9, numericValue: o.cls ?? 0.08 },
      "total-blocking-time": { id: "total-blocking-time", title: "Total Blocking Time", score: 0.7, numericValue: 310 },
      "speed-index": { id: "speed-index", title: "Speed Index", score: 0.85, numericValue: 2900 },
      interactive: { id: "interactive", title: "Time to Interactive", score: 0.4, numericValue: 5100 },
      "total-byte-weight": { id: "total-byte-weight", title: "Avoids enormous network payloads", score: 1, numericValue: 412_000, scoreDisplayMode: "numeric" },
      "render-blocking-resources": {
        id: "render-blocking-resources",
        title: "Eliminate render-blocking resources",
        description: "Resources are blocking the first paint of your page. [Learn how to eliminate render-blocking resources](https://example.test/docs).",
        score: 0.35,
        scoreDisplayMode: "metricSavings",
        displayValue: "Potential savings of 450 ms",
        details: { type: "opportunity", overallSavingsMs: 450, items: [{ url: `${url}style.css`, wastedMs: 450 }] },
      },
      "unused-javascript": {
        id: "unused-javascript",
        title: "Reduce unused JavaScript",
        description: "Reduce unused JavaScript and defer loading scripts.",
        score: 0.6,
        scoreDisplayMode: "metricSavings",
        displayValue: "Potential savings of 120 KiB",
        metricSavings: { LCP: 300 },
        details: { type: "opportunity", items: [] },
      },
      "font-display": { id: "font-display", title: "All text remains visible", score: 0.5, scoreDisplayMode: "informative" },
      "uses-http2": { id: "uses-http2", title: "Use HTTP/2", score: 0.95, scoreDisplayMode: "metricSavings" },
      "screenshot-thumbnails": {
        id: "screenshot-thumbnails",
        title: "Screenshot Thumbnails",
        score: null,
        scoreDisplayMode: "informative",
        details: {
          type: "filmstrip",
          items: [
            { timing: 300, data: "/9j/4AAQSkZJRgABAQ" },
            { timing: 600, data: "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ" },
          ],
        },
      },
      "network-requests": {
        id: "network-requests",
        title: "Network Requests",
        score: null,
        scoreDisplayMode: "informative",
        details: {
          type: "table",
          items: [
            { url, networkRequestTime: 0, networkEndTime: 120, transferSize: 10_240 },
            { url: `${url}style.css`, networkRequestTime: 130, networkEndTime: 400, transferSize: 2048 },
          ],
        },
      },
      "long-tasks": {
        id: "long-tasks",
        title: "Avoid long main-thread tasks",
        score: null,
        scoreDisplayMode: "informative",
        details: { type: "table", items: [{ url: `${url}app.js`, duration: 180 }, { duration: 70 }] },
      },
    },
  };
}

// A history entry of the core: the slim copy without audit details.
export function test_history_entry(reportId: number, url: string, strategy: string, o: ReportOverrides = {}): Record<string, unknown> {
  const full = test_report({ url, formFactor: strategy, ...o });
  const audits = Object.fromEntries(
    Object.entries(full.audits as Record<string, Record<string, unknown>>).map(([id, audit]) => {
      const { details: _details, ...rest } = audit;
      return [id, rest];
    }),
  );
  const keep = ["categories", "configSettings", "environment", "fetchTime", "lighthouseVersion", "userAgent"];
  const slim = Object.fromEntries(keep.map((k) => [k, full[k] ?? null]));
  return { reportId, url, strategy, generatedAt: "2026-12-01 10:00:00", lighthouseResult: { ...slim, audits } };
}
