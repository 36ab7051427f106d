// Local Lighthouse audits in the core: one audit of a URL for a project (a
// report younger than a day is handed back unless forced).
import { call } from "./call";

export const run_local_lighthouse = (projectId: string, url: string, force: boolean, strategy: "mobile" | "desktop" = "mobile") =>
  call("run_local_lighthouse", { projectId, url, force, strategy });
