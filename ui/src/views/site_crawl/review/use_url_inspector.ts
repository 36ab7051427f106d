// The URL inspector's state: the chosen tab, the live fetch of the row's URL
// (redirect chain, source and rendered HTML), its incoming links, opening
// addresses outside, and the drawer's hold on the page: while it is open the
// page behind takes no focus or clicks, and focus returns where it was when
// it closes.
import { useRef, useState } from "react";
import { inspect_url_html } from "../../../api/crawl_tools";
import { useAsync, useOpenUrl, usePageHold } from "../../../hooks";
import { error_text } from "../../../lib/errors";
import type { CrawlRow } from "../../../records";
import type { CrawlSource } from "../../../services/crawl_pages";
import { notify } from "../../../lib/notices";
import type { InspectorTab, LiveFetch } from "./inspector";
import { useIncomingLinks } from "./use_incoming_links";

export function useUrlInspector(row: CrawlRow, source: CrawlSource | null) {
  const [tab, setTab] = useState<InspectorTab>("Details");
  const inspected = useAsync(() => inspect_url_html(row.url, true), [row.url]);
  const fetch: LiveFetch = { inspection: inspected.data ?? null, error: inspected.error === undefined ? "" : error_text(inspected.error) };
  const incoming = useIncomingLinks(source, row.url);
  const openUrl = useOpenUrl((error) => notify(error_text(error), "error"));
  const panel = useRef<HTMLElement>(null);

  usePageHold(panel);

  return { tab, setTab, fetch, incoming, openUrl, panel };
}
