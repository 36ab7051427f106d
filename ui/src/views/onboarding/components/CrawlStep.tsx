// The crawl step: the first crawl started in the background and followed.
import { CrawlBlock } from "./CrawlBlock";
import type { OnboardingState } from "../use_onboarding";
import { StepHead } from "./StepHead";

export function CrawlStep({ ob }: { ob: OnboardingState }) {
  return (
    <>
      <StepHead
        title="Run the first site crawl"
        text={`The crawler collects technical and on-page evidence for ${ob.status.project?.domain ?? ob.domain}. You can configure SERP evidence while it runs.`}
      />
      <CrawlBlock ob={ob} />
      {!ob.status.crawl && !ob.crawlActive ? (
        <div className="row">
          <button type="button" className="btn primary" disabled={ob.busy} onClick={() => void ob.start_crawl()}>
            {ob.busy ? "Starting…" : ob.crawlState === "stopped" ? "Restart crawl" : "Run crawl in background"}
          </button>
        </div>
      ) : null}
    </>
  );
}

export function CrawlAction({ ob }: { ob: OnboardingState }) {
  return ob.status.crawl || ob.crawlActive ? (
    <button type="button" className="btn primary" disabled={ob.busy} onClick={() => ob.setStep(3)}>
      Continue to SERP evidence
    </button>
  ) : null;
}
