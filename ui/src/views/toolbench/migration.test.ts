// @vitest-environment node
import { describe, expect, it } from "vitest";
import { migration_csv, migration_pairs, sitemap_urls, sitemap_xml } from "./migration";

describe("the migration map", () => {
  const rows = [
    { url: "https://new.test/a", status: 200, canonical: "https://new.test/a" },
    { url: "https://new.test/b", status: 0, canonical: "" },
  ];

  it("pairs old lines with crawl rows in order; the rest is unmapped", () => {
    expect(migration_pairs(" /old-a \n\n/old-b\n/old-c", rows)).toEqual([
      { old: "/old-a", url: "https://new.test/a", status: "200", canonical: "https://new.test/a" },
      { old: "/old-b", url: "https://new.test/b", status: "—", canonical: "Missing" },
      { old: "/old-c", url: "Unmapped", status: "—", canonical: "Missing" },
    ]);
  });

  it("writes every field quoted, inner quotes doubled, formulas kept as text", () => {
    const csv = migration_csv([{ old: '/a"b', url: "=HYPERLINK(1)", status: "301", canonical: "Missing" }]);
    expect(csv).toBe('Old URL,New URL,New status,Canonical\n"/a""b","\'=HYPERLINK(1)","301","Missing"');
  });
});

describe("the sitemap", () => {
  const html = "text/html; charset=utf-8";
  it("lists indexable 200 HTML rows in crawl order with & and < escaped", () => {
    const urls = sitemap_urls([
      { url: "https://s.test/?a=1&b=<2>", status: 200, contentType: html, indexability: "Indexable" },
      { url: "https://s.test/r", status: 301, contentType: html, indexability: "Indexable" },
      { url: "https://s.test/n", status: 200, contentType: html, indexability: "Non-indexable" },
      { url: "https://s.test/i.png", status: 200, contentType: "image/png", indexability: "Indexable" },
      { url: "https://s.test/z", status: 200, contentType: html, indexability: "Indexable" },
    ]);
    expect(sitemap_xml(urls)).toBe(
      '<?xml version="1.0" encoding="UTF-8"?>\n' +
        '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">\n' +
        "  <url><loc>https://s.test/?a=1&amp;b=&lt;2></loc></url>\n" +
        "  <url><loc>https://s.test/z</loc></url>\n" +
        "</urlset>\n",
    );
  });
});
