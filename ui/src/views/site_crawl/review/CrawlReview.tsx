// The lower half of the Site Crawl view: the stored crawl on show, its
// counts, tabs, results table and the URL inspector. It reads and updates
// the view's shared state through `useSiteCrawl`.
import type { ReactNode } from "react";

export function CrawlReview(): ReactNode {
  return null;
}
