// The page's shared hooks: loads, one-at-a-time actions, polls and window
// events. Views build their own use<Name> hooks from these.
export { useAsync, type AsyncState } from "./use_async";
export { useCrawlRead, type CrawlRead } from "./use_crawl_read";
export { useBusy, useMounted, type RunAction } from "./use_busy";
export { useExport, type SaveExport } from "./use_export";
export { useLatest } from "./use_latest";
export { useOpenUrl } from "./use_open_url";
export { usePageHold } from "./use_page_hold";
export { usePoll } from "./use_poll";
export { useRankTrackers } from "./use_rank_trackers";
export { useScheduleRuns } from "./use_schedule_runs";
export { useWindowEvent } from "./use_window_event";
