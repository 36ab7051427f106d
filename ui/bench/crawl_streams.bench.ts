// A bulk export ("All page evidence", CSV) and the crawl comparison over two
// stored crawls of 100,000 generated rows, the way the results review did
// them before (the whole crawl read by `load_crawl`, parsed, then built in
// one go) and does them now (a page of 250 rows at a time through
// `load_crawl_page`, the page's thread given back between pages, the file's
// text sent to the core in parts as it grows). The page's modules run in
// Node against a fake transport that answers with stored JSON text after the
// core's time; the answer is parsed on this thread, as the page parses the
// host's answer, and every call's JSON body is made on it, as the page makes
// it. A 1 ms ticker measures how long this thread went without turning (the
// longest task) and how many tasks ran over 50 and 100 ms, while the pages
// are read and from the last page to the end of the export (the file
// written).
//
//   cd ui && NODE_OPTIONS=--max-old-space-size=8192 npx vitest run -c vitest.bench.config.ts bench/crawl_streams.bench.ts
//
// BENCH_ROWS (100000), BENCH_ROUNDS (2), BENCH_CORE_MS_PER_ROW (0.17: the
// 17 s the host took to answer `load_crawl` for 100,000 realistic rows),
// BENCH_LINKS=1 adds the "Internal links" export (6.4 million lines, about
// 700 MB of CSV: more than one string of the engine can hold), BENCH_BEFORE=0
// leaves the former flows out (each leaves a heap of 1.5 to 2.5 GB for the
// collector to give back while the next run starts), BENCH_GAPS=1 prints
// every stretch over 80 ms with its end, BENCH_TRACE_GC=1 the collector's
// own trace.
import { getHeapStatistics, setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { expect, it } from "vitest";
import { set_transport, type Transport } from "../src/api/transport/bridge";
import { call } from "../src/api/call";
import type { CrawlRow } from "../src/records";
import { put_result } from "../src/api/transport/cache";
import { STREAM_PAGE_ROWS } from "../src/services/crawl_pages";
import { table_export } from "../src/lib/export_files";
import { write_export } from "../src/services/export";
import { write_crawl_export } from "../src/views/site_crawl/review/crawl_export";
import { build_export, export_builder } from "../src/views/site_crawl/review/review_exports";
import { compare_crawls, type Comparison } from "../src/views/site_crawl/review/review_rows";
import { compare_with_baseline } from "../src/views/site_crawl/review/use_comparison";
import { shop_row } from "./shop_rows";

// The former flows' whole-crawl read (no view reads a whole crawl now).
const load_crawl = (crawlId: number) => call("load_crawl", { crawlId });

const ROWS = Number(process.env.BENCH_ROWS ?? 100_000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 2);
const CORE_MS_PER_ROW = Number(process.env.BENCH_CORE_MS_PER_ROW ?? 0.17);
const PAGE = STREAM_PAGE_ROWS; // the pages are stored as the page asks for them
const SITE = "https://shop.example";
const CURRENT = 2;
const BASELINE = 1;

// The current crawl renames every 50th row and moves every 1,000th.
function row(i: number, crawl: number): CrawlRow {
  return shop_row(SITE, i, { renamed: crawl === CURRENT && i % 50 === 0, moved: crawl === CURRENT && i % 1000 === 999 });
}

// The stored crawls as the core would answer them: each page's rows as JSON
// bytes, made once before anything is measured and kept outside the JS heap
// (they are the core's, not the page's); the page decodes and parses them.
const pages = new Map<number, Buffer[]>();
for (const crawl of [BASELINE, CURRENT]) {
  const texts: Buffer[] = [];
  for (let offset = 0; offset < ROWS; offset += PAGE) {
    const rows = Array.from({ length: Math.min(PAGE, ROWS - offset) }, (_, k) => JSON.stringify(row(offset + k, crawl)));
    texts.push(Buffer.from(rows.join(",")));
  }
  pages.set(crawl, texts);
}
const whole = new Map<number, Buffer>();
setFlagsFromString("--expose-gc");
if (process.env.BENCH_TRACE_GC === "1") setFlagsFromString("--trace-gc");
const collect_garbage = runInNewContext("gc") as () => void;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// What the fake core was sent of the file: bytes and lines.
const file = { bytes: 0, lines: 0, parts: 0 };
const count_lines = (text: string) => {
  let n = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) n++;
  return n;
};

const transport: Transport = {
  async invoke(command, args) {
    const sent = JSON.stringify(args); // the request body, made on the page's thread
    const a = args as Record<string, number>;
    const content = (args as { content?: string }).content ?? "";
    switch (command) {
      case "load_crawl": {
        await sleep(ROWS * CORE_MS_PER_ROW);
        return JSON.parse(whole.get(a.crawlId)!.toString());
      }
      case "load_crawl_page": {
        const count = Math.max(0, Math.min(a.limit, ROWS - a.offset));
        await sleep(5 + count * CORE_MS_PER_ROW);
        const text = count > 0 ? pages.get(a.crawlId)![a.offset / PAGE].toString() : "";
        return JSON.parse(`{"rows":[${text}],"total":${ROWS}}`);
      }
      case "load_project_export_settings":
        return { saveToDirectory: true, directory: "/exports" };
      case "begin_export_parts":
        Object.assign(file, { bytes: 0, lines: 0, parts: 0 });
        return "0".repeat(32);
      case "add_export_part":
        // The core appends the part to its staging file.
        file.bytes += sent.length;
        file.lines += count_lines(content);
        file.parts += 1;
        await sleep(2);
        return file.bytes;
      case "export_analysis_file":
        if (!(args as { partsId?: string }).partsId) Object.assign(file, { bytes: 0, lines: 0, parts: 0 });
        file.bytes += sent.length;
        file.lines += count_lines(content);
        await sleep(50);
        return "/exports/file.csv";
      default:
        throw new Error(`Unknown command: ${command}`);
    }
  },
  subscribe: () => () => {},
  open_url: async () => {},
  open_path: async () => {},
  restart: async () => {},
};

const largest = (values: number[]) => values.reduce((a, b) => Math.max(a, b), 0);

// When the export's last page was handled: the tasks that end after it
// join the file's text and send it to the core.
let lastPage = Infinity;

// How long this thread went without turning, while `work` runs: in wall
// time, and in the process's CPU time over the same stretch (on a machine
// busy with other work a task's wall time is mostly waiting for a CPU).
async function measured<T>(work: () => Promise<T>) {
  collect_garbage(); // what an earlier run left is not collected during this one
  lastPage = Infinity;
  const gaps: number[] = [];
  const ends: number[] = [];
  const cpuGaps: number[] = [];
  let last = performance.now();
  let lastCpu = process.cpuUsage();
  let peakHeap = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    const cpuNow = process.cpuUsage();
    gaps.push(now - last);
    ends.push(now);
    cpuGaps.push((cpuNow.user - lastCpu.user + cpuNow.system - lastCpu.system) / 1000);
    last = now;
    lastCpu = cpuNow;
    peakHeap = Math.max(peakHeap, getHeapStatistics().used_heap_size);
  }, 1);
  const cpu = process.cpuUsage();
  const started = performance.now();
  const result = await work();
  const wall = performance.now() - started;
  const used = process.cpuUsage(cpu);
  clearInterval(ticker);
  const end = process.cpuUsage();
  gaps.push(performance.now() - last);
  ends.push(performance.now());
  cpuGaps.push((end.user - lastCpu.user + end.system - lastCpu.system) / 1000);
  peakHeap = Math.max(peakHeap, getHeapStatistics().used_heap_size);
  if (process.env.BENCH_GAPS === "1")
    gaps.forEach((g, i) => g > 80 && console.log(`stretch of ${Math.round(g)} ms ending at ${Math.round(ends[i])} ms (CPU ${Math.round(cpuGaps[i])} ms)`));
  return {
    result,
    wall: Math.round(wall),
    cpu: Math.round((used.user + used.system) / 1000),
    longest: Math.round(largest(gaps)),
    longestCpu: Math.round(largest(cpuGaps)),
    // The longest while the pages were read, and after the last one.
    reading: Math.round(largest(gaps.filter((_, i) => ends[i] <= lastPage))),
    finishing: Math.round(largest(gaps.filter((_, i) => ends[i] > lastPage))),
    over50: gaps.filter((g) => g > 50).length,
    over100: gaps.filter((g) => g > 100).length,
    heapMb: Math.round(peakHeap / 2 ** 20),
  };
}

const report = (name: string, m: Awaited<ReturnType<typeof measured>>) =>
  console.log(
    `${name}: wall ${m.wall} ms, CPU ${m.cpu} ms, longest task ${m.longest} ms (CPU ${m.longestCpu} ms; ${m.reading} ms while reading pages, ${m.finishing} ms after the last page), tasks > 50 ms ${m.over50}, > 100 ms ${m.over100}, peak heap ${m.heapMb} MB`,
  );

function with_whole(crawls: number[]) {
  for (const crawl of crawls) {
    const parts = pages.get(crawl)!.flatMap((page, i) => (i === 0 ? [page] : [Buffer.from(","), page]));
    whole.set(crawl, Buffer.concat([Buffer.from("["), ...parts, Buffer.from("]")]));
  }
  return () => whole.clear();
}

async function export_before(): Promise<number> {
  const all = (await load_crawl(CURRENT)) as CrawlRow[];
  const table = build_export({ kind: "pages", tab: "Internal", shown: [], all, segments: [], schemas: [] });
  const file = table_export(table.title, table.headers, table.rows, "csv");
  await write_export("1", `${table.fileName}.${file.extension}`, file.content);
  return table.rows.length;
}

// Answers the file's lines as the fake core received them.
async function export_after(kind: "pages" | "internal-links" = "pages"): Promise<number> {
  const builder = export_builder({ kind, tab: "Internal", segments: [], schemas: [] });
  await write_crawl_export("1", builder, { stored: CURRENT }, "csv", {
    onProgress: (done, total) => void (done === total && (lastPage = performance.now())),
  });
  return file.lines;
}

async function compare_before(): Promise<Comparison> {
  const [now, before] = await Promise.all([load_crawl(CURRENT), load_crawl(BASELINE)]);
  return compare_crawls(now as CrawlRow[], before as CrawlRow[]);
}

const compare_after = () => compare_with_baseline({ stored: CURRENT }, BASELINE);

it(`exports and compares ${ROWS} rows`, async () => {
  set_transport(transport);
  put_result("remote:export-projects", []); // no gateway: the file name without a project slug
  (globalThis as { window?: EventTarget }).window ??= new EventTarget(); // the notices' target
  const size = pages.get(CURRENT)!.reduce((n, t) => n + t.length, 0);
  console.log(`${ROWS} rows a crawl, ${Math.round(size / 2 ** 20)} MB of JSON; core time ${CORE_MS_PER_ROW} ms a row`);
  const before = process.env.BENCH_BEFORE !== "0";
  const sent = () => `${Math.round(file.bytes / 2 ** 20)} MB sent in ${file.parts} parts and the last call`;
  for (let round = 1; round <= ROUNDS; round++) {
    if (before) {
      const release = with_whole([CURRENT]);
      const exportBefore = await measured(export_before);
      release();
      report(`round ${round} export before (${exportBefore.result} lines, ${sent()})`, exportBefore);
    }
    const exportAfter = await measured(() => export_after());
    report(`round ${round} export after (${exportAfter.result} lines, ${sent()})`, exportAfter);
    expect(exportAfter.result).toBe(ROWS);

    let compareBefore: Comparison | null = null;
    if (before) {
      const release = with_whole([CURRENT, BASELINE]);
      const measuredBefore = await measured(compare_before);
      release();
      compareBefore = measuredBefore.result;
      report(`round ${round} comparison before ${JSON.stringify(compareBefore)}`, measuredBefore);
    }
    const compareAfter = await measured(compare_after);
    report(`round ${round} comparison after ${JSON.stringify(compareAfter.result)}`, compareAfter);
    if (compareBefore) expect(compareAfter.result).toEqual(compareBefore);
  }
  if (process.env.BENCH_LINKS === "1") {
    const links = await measured(() => export_after("internal-links"));
    report(`export "Internal links" after (${links.result} lines, ${sent()})`, links);
    expect(links.result).toBe(ROWS * 64);
  }
});
