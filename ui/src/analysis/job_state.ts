// A crawl job's state as the page reads it: "running" or "paused" means the
// job is still under way (it holds the project's one job slot and its live
// rows grow or may grow again).
export const job_under_way = (state: string | null | undefined): boolean => state === "running" || state === "paused";
