// The rank-tracker panel's state (widgets/RankTrackerPanel): the project's
// trackers, "Add and check now" (one tracker per keyword, each measured at
// once through the gateway's search results, stopping at the first
// failure), measuring one tracker and deleting one. Hosts: the Monitoring
// and Autopilot views.
import { count_text } from "../lib/text";
import { useCallback, useEffect, useState } from "react";
import { domain_of } from "../analysis/domains";
import { measure_rank_for_panel, split_keywords } from "../analysis/monitoring";
import {
  create_local_rank_tracker,
  delete_local_rank_tracker,
  list_local_rank_trackers,
  save_local_rank_snapshot,
  type LocalRankTracker,
} from "../api/rank_trackers";
import { search_serp } from "../api/serp";
import { error_text } from "../lib/errors";
import { useAsync } from "./use_async";
import { useMounted } from "./use_busy";

export const NEED_DOMAIN_AND_KEYWORDS = "Enter a domain and at least one keyword.";

export const added_message = (count: number) => `${count_text(count, "keyword")} added. The first measurement was requested now.`;

export interface PanelMessage {
  text: string;
  kind: "error" | "success";
}

type Measured = Pick<LocalRankTracker, "id" | "keyword" | "domain" | "country" | "language">;

async function measure(tracker: Measured): Promise<void> {
  const answer = await search_serp(tracker.keyword, { country: tracker.country, language: tracker.language, device: "desktop" });
  const { position, rankingUrl } = measure_rank_for_panel(answer.organic, tracker.domain);
  await save_local_rank_snapshot(tracker.id, position, rankingUrl);
}

// One empty list for every render, so that effects keyed on the list do not
// run again while nothing is loaded.
const NO_TRACKERS: never[] = [];

export function useRankTrackers(projectId: string, defaultDomain: string) {
  const listed = useAsync(async () => (projectId ? list_local_rank_trackers(projectId, false) : []), [projectId]);
  const [message, setMessage] = useState<PanelMessage | null>(null);
  const [adding, setAdding] = useState(false);
  const [measuring, setMeasuring] = useState<number | null>(null);
  const live = useMounted();
  const { reload } = listed;

  const fail = useCallback((error: unknown) => live.current && setMessage({ text: error_text(error), kind: "error" }), [live]);
  useEffect(() => {
    if (listed.error !== undefined) fail(listed.error);
  }, [listed.error, fail]);

  // Answers whether the keywords were added (the panel then clears them).
  const add = async (domainText: string, keywordText: string): Promise<boolean> => {
    const source = domainText.trim() || defaultDomain;
    const domain = source ? domain_of(source) : "";
    const keywords = split_keywords(keywordText);
    if (!projectId || !domain || !keywords.length) {
      setMessage({ text: NEED_DOMAIN_AND_KEYWORDS, kind: "error" });
      return false;
    }
    setAdding(true);
    setMessage(null);
    try {
      for (const keyword of keywords) {
        const tracker = { projectId, keyword, domain, country: "us", language: "en" };
        const id = await create_local_rank_tracker(tracker);
        await measure({ ...tracker, id });
      }
      await reload(true);
      if (live.current) setMessage({ text: added_message(keywords.length), kind: "success" });
      return true;
    } catch (error) {
      fail(error);
      void reload(true);
      return false;
    } finally {
      if (live.current) setAdding(false);
    }
  };

  const measure_one = async (tracker: LocalRankTracker) => {
    setMeasuring(tracker.id);
    try {
      await measure(tracker);
      await reload(true);
    } catch (error) {
      fail(error);
    } finally {
      if (live.current) setMeasuring(null);
    }
  };

  const remove = async (tracker: LocalRankTracker) => {
    try {
      await delete_local_rank_tracker(tracker.id);
      await reload(true);
    } catch (error) {
      fail(error);
    }
  };

  return {
    trackers: Array.isArray(listed.data) ? listed.data : NO_TRACKERS,
    loading: listed.loading && listed.data === undefined,
    message,
    adding,
    measuring,
    add,
    measure: measure_one,
    remove,
  };
}
