// The views built so far, by view id; every other id opens the shell's
// placeholder. One line per view.
import type { ViewComponent } from "../shell/view_props";
import { SiteCrawlView } from "./site_crawl/SiteCrawlView";

export const VIEW_COMPONENTS: Record<string, ViewComponent> = {
  "Site Crawl": SiteCrawlView,
};
