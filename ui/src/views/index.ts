// The views built so far, by view id; every other id opens the shell's
// placeholder. One line per view.
import type { ViewComponent } from "../shell/view_props";
import { AIAnalysisView } from "./ai_analysis/AIAnalysisView";
import { OverviewView } from "./overview/OverviewView";

export const VIEW_COMPONENTS: Record<string, ViewComponent> = {
  Overview: OverviewView,
  "AI Analysis": AIAnalysisView,
};
