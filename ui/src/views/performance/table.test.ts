// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Measurement } from "./measurement";
import { export_file_name, export_records, filter_counts, next_sort, page_of, table_rows, type Sort } from "./table";

const rec = (url: string, performance: number, lcp: number | null): Measurement =>
  ({ url, performance, lcp, cls: null, fcp: null, tbt: null, speedIndex: null, bytes: null, runAt: "", insights: [] }) as unknown as Measurement;

const records = [
  rec("https://s.test/Blog", 95, 1200),
  rec("https://s.test/shop", 40, null),
  rec("https://s.test/about", 70, 3000),
  rec("https://s.test/blog/x", 30, 800),
];
const urls = (list: Measurement[]) => list.map((r) => r.url.replace("https://s.test", ""));

describe("pages table", () => {
  it("counts the performance ratings for the filter", () => {
    expect(filter_counts(records)).toEqual({ all: 4, poor: 2, needs: 1, good: 1 });
  });

  it.each([
    [{ filter: "poor", search: "", sort: { key: "url", ascending: true } }, ["/blog/x", "/shop"]],
    [{ filter: "all", search: " BLOG", sort: { key: "performance", ascending: false } }, ["/Blog", "/blog/x"]],
    [{ filter: "all", search: "", sort: { key: "lcp", ascending: true } }, ["/blog/x", "/Blog", "/about", "/shop"]],
    [{ filter: "all", search: "", sort: { key: "lcp", ascending: false } }, ["/shop", "/about", "/Blog", "/blog/x"]],
  ] as const)("%j gives %j", (query, expected) => {
    expect(urls(table_rows(records, { ...query, sort: { ...query.sort } }))).toEqual(expected);
  });

  it("sorts a new column ascending and toggles the same one", () => {
    const sort: Sort = { key: "url", ascending: true };
    expect(next_sort(sort, "lcp")).toEqual({ key: "lcp", ascending: true });
    expect(next_sort(sort, "url")).toEqual({ key: "url", ascending: false });
  });

  it("pages the rows and clamps the page", () => {
    const rows = Array.from({ length: 23 }, (_, i) => i);
    expect(page_of(rows, 3, 10)).toEqual({ rows: [20, 21, 22], page: 3, pages: 3 });
    expect(page_of(rows, 9, 25)).toEqual({ rows, page: 1, pages: 1 });
    expect(page_of([], 1, 10)).toEqual({ rows: [], page: 1, pages: 1 });
  });

  it("exports the selection, else the filtered list", () => {
    const filtered = records.slice(0, 2);
    expect(export_records(filtered, records, new Set())).toEqual(filtered);
    expect(urls(export_records(filtered, records, new Set(["https://s.test/about"])))).toEqual(["/about"]);
    expect(export_file_name("desktop", 1700000000000)).toBe("performance-desktop-1700000000000.json");
  });
});
