import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport, type MemoryTransport } from "../api/transport/bridge";
import { clear_cache } from "../api/transport/cache";
import { load_crawl_views, load_latest_crawl_rows, load_project, load_selected_project } from "./loaders";
import { same_host } from "./same_host";

const PROJECTS = [
  { id: 1, name: "Shop", domain: "https://www.shop.test" },
  { id: "2", name: "Blog", domain: "blog.test" },
];
const CRAWLS = [
  { id: 30, startUrl: "https://shop.test/", urlCount: 3, createdAt: "2026-01-03 10:00:00" },
  { id: 20, startUrl: "https://other.test/", urlCount: 9, createdAt: "2026-01-02 10:00:00" },
  { id: 10, startUrl: "http://WWW.Shop.test/a", urlCount: 1, createdAt: "2026-01-01 10:00:00" },
];

let core: MemoryTransport;
let gateway: ReturnType<typeof vi.fn>;
let selected: string | null;

beforeEach(() => {
  selected = "1";
  core = memory_transport({
    load_selected_project: () => selected,
    list_crawl_views: () => CRAWLS,
    load_crawl: (args) => [{ crawlId: (args as { crawlId: number }).crawlId }],
    load_crawl_fields: (args) => {
      const { crawlId, fields, offset } = args as { crawlId: number; fields: string[]; offset: number };
      const rows = Array.from({ length: 2500 }, (_, i) => [`https://shop.test/${crawlId}/${i}`, i]);
      return { fields, rows: rows.slice(offset, offset + 2000), total: rows.length };
    },
  });
  set_transport(core);
  gateway = vi.fn(async () => new Response(JSON.stringify(PROJECTS), { status: 200 }));
  vi.stubGlobal("fetch", gateway);
});

afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

describe("same_host", () => {
  it.each([
    ["https://www.example.com/a", "example.com", true],
    ["http://EXAMPLE.com:8080", "https://example.com", true],
    ["https://shop.example.com", "example.com", false],
    ["https://www.www.example.com", "www.example.com", false],
    ["ftp://example.com", "example.com", false],
    ["", "example.com", false],
    [null, null, false],
    ["https://exa mple.com", "https://exa mple.com", false],
  ])("%j vs %j is %s", (a, b, expected) => {
    expect(same_host(a, b)).toBe(expected);
  });
});

describe("cached loaders", () => {
  it("keeps the stored selection only while the gateway lists that project", async () => {
    expect(await load_selected_project()).toBe("1");
    clear_cache();
    selected = "2";
    expect(await load_selected_project()).toBe("2"); // text id matches
    clear_cache();
    selected = "99";
    expect(await load_selected_project()).toBe("");
    clear_cache();
    selected = null;
    expect(await load_selected_project()).toBe("");
    expect(await load_project("")).toBeNull();
  });

  it("lists only the crawls of the project's own site, one core call per key", async () => {
    const [a, b] = await Promise.all([load_crawl_views("1"), load_crawl_views("1")]);
    expect(a.map((c) => c.id)).toEqual([30, 10]);
    expect(b).toBe(a);
    expect(await load_crawl_views("2")).toEqual([]);
    expect(await load_crawl_views("404")).toEqual([]);
    expect(core.calls.filter((c) => c.command === "list_crawl_views")).toHaveLength(2); // projects 1 and 2; unknown asks nothing
    expect(gateway).toHaveBeenCalledTimes(1);
  });

  it("reads the chosen fields of the newest crawl of the site a run at a time, none without one", async () => {
    const progress: number[] = [];
    const rows = await load_latest_crawl_rows("1", ["url", "depth"], { onProgress: (done) => progress.push(done) });
    expect(rows).toHaveLength(2500);
    expect(rows[2001]).toEqual({ url: "https://shop.test/30/2001", depth: 2001 });
    expect(progress).toEqual([2000, 2500]);
    expect(core.calls.filter((c) => c.command === "load_crawl_fields").map((c) => c.args)).toEqual([
      { crawlId: 30, fields: ["url", "depth"], offset: 0, limit: 2000 },
      { crawlId: 30, fields: ["url", "depth"], offset: 2000, limit: 2000 },
    ]);
    expect(core.calls.some((c) => c.command === "list_crawls" || c.command === "load_crawl")).toBe(false);
    expect(await load_latest_crawl_rows("2", ["url"])).toEqual([]);
  });
});
