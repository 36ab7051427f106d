// The inspector's incoming links of one URL: for a stored crawl the core's
// link index answers the count and a page of linking rows at a time; for a
// running crawl the live rows so far are read a page at a time and searched
// here (they are only in the core's memory, without an index). Either way
// the first LINK_PAGE links show, and `more` shows the next ones.
import { useRef, useState } from "react";
import { load_incoming_links } from "../../../api/crawls";
import { useAsync, useBusy } from "../../../hooks";
import { error_text } from "../../../lib/errors";
import { source_key, stream_crawl_rows, type CrawlSource, type ReadProgress } from "../../../services/crawl_pages";
import { LINK_PAGE } from "./inspector";
import { incoming_links } from "./review_rows";

export interface LinkList {
  total: number;
  urls: string[]; // read so far: a stored crawl's pages, or every live match
  next: number; // where the next page of a stored crawl's links starts
}

export interface IncomingLinksState {
  list: LinkList | null; // null while the first answer is awaited
  shown: string[];
  error: string;
  progress: ReadProgress | null; // reading live rows
  more: (() => void) | null; // null when every link shows
  loadingMore: boolean;
}

export function useIncomingLinks(source: CrawlSource | null, url: string): IncomingLinksState {
  const [progress, setProgress] = useState<ReadProgress | null>(null);
  const [shownCount, setShownCount] = useState(LINK_PAGE);
  const [moreError, setMoreError] = useState("");
  const key = `${source_key(source)} ${url}`;
  const current = useRef(key);
  current.current = key;

  const links = useAsync(
    async (signal): Promise<LinkList> => {
      setShownCount(LINK_PAGE);
      setProgress(null);
      setMoreError("");
      if (source === null) return { total: 0, urls: [], next: 0 };
      if ("stored" in source) {
        const page = await load_incoming_links(source.stored, url, 0, LINK_PAGE);
        return { total: page.total, urls: page.rows.map((row) => row.url), next: LINK_PAGE };
      }
      const urls: string[] = [];
      await stream_crawl_rows(source, (rows) => void urls.push(...incoming_links(url, rows)), {
        signal,
        onProgress: (done, total) => setProgress({ done, total }),
      });
      return { total: urls.length, urls, next: urls.length };
    },
    [key],
  );

  const [loadingMore, run] = useBusy((error) => setMoreError(error_text(error)));
  const list = links.loading ? null : (links.data ?? null);
  const shown = list ? list.urls.slice(0, shownCount) : [];
  const showMore = () => {
    if (!list || source === null || !("stored" in source)) {
      setShownCount((n) => n + LINK_PAGE);
      return;
    }
    const mine = key;
    const crawlId = source.stored;
    void run(async () => {
      // Pages until the next LINK_PAGE links are read (or every page is).
      let kept = list;
      while (kept.urls.length < shownCount + LINK_PAGE && kept.next < kept.total) {
        const page = await load_incoming_links(crawlId, url, kept.next, LINK_PAGE);
        if (current.current !== mine) return;
        kept = { total: page.total, urls: [...kept.urls, ...page.rows.map((row) => row.url)], next: kept.next + LINK_PAGE };
      }
      links.set(kept);
      setMoreError("");
      setShownCount((n) => n + LINK_PAGE);
    });
  };
  const firstError = links.error === undefined ? "" : error_text(links.error);

  return {
    list,
    shown,
    error: firstError || moreError,
    progress: links.loading ? progress : null,
    more: list && (shownCount < list.urls.length || list.next < list.total) ? showMore : null,
    loadingMore,
  };
}
