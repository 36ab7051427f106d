// Keyword rank trackers in the core. The core keeps trackers and positions;
// the page measures them from the search results of ./serp (position 0 with
// an empty URL means "not found").
import { call } from "./call";
import type { LocalRankTracker } from "../records";

export type { LocalRankTracker };

export interface NewRankTracker {
  projectId: string;
  keyword: string;
  domain: string;
  country: string;
  language: string;
}

export const list_local_rank_trackers = (projectId: string, dueOnly: boolean) => call("list_local_rank_trackers", { projectId, dueOnly });
export const create_local_rank_tracker = (tracker: NewRankTracker) => call("create_local_rank_tracker", { ...tracker });
export const save_local_rank_snapshot = (trackerId: number, position: number, rankingUrl: string) =>
  call("save_local_rank_snapshot", { trackerId, position, rankingUrl });
export const delete_local_rank_tracker = (trackerId: number) => call("delete_local_rank_tracker", { trackerId });
