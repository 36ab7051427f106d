// The running crawl's line (state and URL count) with pause, resume and cancel.
import { Pause, Play, Square } from "lucide-react";
import type { OnboardingState } from "../use_onboarding";

export function CrawlBlock({ ob }: { ob: OnboardingState }) {
  const controls = ob.crawlActive ? (
    <div className="row">
      {ob.crawlState === "paused" ? (
        <button type="button" className="btn secondary" disabled={ob.busy} onClick={() => void ob.control_crawl("resume")}>
          <Play size={16} aria-hidden="true" />
          Resume crawl
        </button>
      ) : (
        <button type="button" className="btn secondary" disabled={ob.busy} onClick={() => void ob.control_crawl("pause")}>
          <Pause size={16} aria-hidden="true" />
          Pause crawl
        </button>
      )}
      <button type="button" className="btn secondary" disabled={ob.busy} onClick={() => ob.setConfirmCancel(true)}>
        <Square size={16} aria-hidden="true" />
        Cancel crawl
      </button>
    </div>
  ) : null;

  return ob.crawlNote ? (
    <div className="onboarding-crawl" role="status">
      <span className={ob.crawlActive ? "pulse" : "pulse idle"} aria-hidden="true" />
      <span className="grow">{ob.crawlNote}</span>
      {controls}
    </div>
  ) : (
    controls
  );
}
