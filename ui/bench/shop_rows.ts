// The generated shop crawl the export benches store and read: a 40-link menu
// and a 20-link footer shared by every page, a few content links, the page's
// own texts. `renamed` gives the row another title and `moved` another
// address, for a crawl compared with its baseline.
import type { CrawlRow } from "../src/records";

export function shop_row(site: string, i: number, variant: { renamed?: boolean; moved?: boolean } = {}): CrawlRow {
  const url = `${site}/category-${i % 97}/product-${i}-${"x".repeat(i % 23)}`;
  return {
    url: variant.moved ? `${url}-new` : url,
    status: i % 50 === 1 ? 404 : i % 33 === 0 ? 301 : 200,
    contentType: i % 20 === 0 ? "image/png" : "text/html; charset=utf-8",
    title: variant.renamed ? `Renamed product ${i}` : `Product ${i} – the big example shop`,
    description: `A description of product ${i}, long enough to be a real meta description of a shop page.`,
    h1: `Product ${i}`,
    h2: "Details",
    canonical: url,
    wordCount: (i * 37) % 2000,
    depth: i % 6,
    internalLinks: 64,
    externalLinks: 2,
    inlinks: (i * 13) % 300,
    indexability: i % 9 === 0 ? "Non-indexable: noindex" : "Indexable",
    robots: "",
    xRobotsTag: "",
    sizeBytes: 20_000 + (i % 5000),
    responseTimeMs: 40 + (i % 200),
    cdnProvider: "",
    carbonEstimateGrams: 0.003,
    finalUrl: url,
    outgoingUrls: [
      ...Array.from({ length: 40 }, (_, k) => `${site}/category-${k}/`),
      ...Array.from({ length: 20 }, (_, k) => `${site}/help/page-${k}`),
      ...Array.from({ length: 4 }, (_, k) => `${site}/category-${(i + k) % 97}/product-${i + k + 1}`),
    ],
    externalOutgoingUrls: ["https://social.example/shop", "https://payments.example/"],
    contentHash: (i % 4000).toString(16).padStart(16, "0"),
    contentFingerprint: "",
    hreflangCount: 0,
    structuredDataCount: 1,
    missingAltCount: 0,
    language: "en",
    securityIssues: [],
    javascriptErrors: [],
    audit: {
      hreflangIssues: [],
      structuredDataIssues: [],
      accessibilityIssues: [],
      crawlLimitIssues: [],
      htmlIssues: [],
      ampIssues: [],
      grammarIssues: [],
      grammarError: "",
    },
    customExtractions: {},
    tabs: ["Internal", "Response Codes", "Content", "Links"],
    issues: i % 17 === 0 ? { "Page Titles": ["Title too long"], "Issue Pages": ["Page Titles: Title too long"] } : {},
  };
}
