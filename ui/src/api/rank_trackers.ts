// Keyword rank trackers in the core. The core keeps trackers and positions;
// the page measures them from the search results of ./serp (position 0 with
// an empty URL means "not found").
import { call } from "./call";

export interface LocalRankTracker {
  id: number;
  projectId: string;
  keyword: string;
  domain: string;
  country: string;
  language: string;
  enabled: boolean;
  createdAt: string;
  position: number | null;
  previousPosition: number | null;
  rankingUrl: string | null;
  checkedAt: string | null; // stored UTC text
}

export interface NewRankTracker {
  projectId: string;
  keyword: string;
  domain: string;
  country: string;
  language: string;
}

export const list_local_rank_trackers = async (projectId: string, dueOnly: boolean) =>
  (await call("list_local_rank_trackers", { projectId, dueOnly })) as LocalRankTracker[];
export const create_local_rank_tracker = (tracker: NewRankTracker) => call("create_local_rank_tracker", { ...tracker });
export const save_local_rank_snapshot = (trackerId: number, position: number, rankingUrl: string) =>
  call("save_local_rank_snapshot", { trackerId, position, rankingUrl });
export const delete_local_rank_tracker = (trackerId: number) => call("delete_local_rank_tracker", { trackerId });
