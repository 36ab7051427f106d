// The last step: one representative query looked up live.
import { Field } from "../../../widgets/Field";
import { CrawlBlock } from "./CrawlBlock";
import type { OnboardingState } from "../use_onboarding";
import { StepHead } from "./StepHead";

export function SerpStep({ ob }: { ob: OnboardingState }) {
  return (
    <>
      <StepHead title="Collect live SERP evidence" text="Enter one representative query for the project." />
      {ob.crawlActive ? <CrawlBlock ob={ob} /> : null}
      <Field label="Representative keyword">
        <input
          className="input"
          placeholder="technical seo audit"
          value={ob.query}
          onChange={(e) => ob.setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void ob.analyze_serp();
          }}
        />
      </Field>
    </>
  );
}

export function SerpAction({ ob }: { ob: OnboardingState }) {
  return (
    <button type="button" className="btn primary" disabled={ob.busy} onClick={() => void ob.analyze_serp()}>
      {ob.busy ? "Analyzing SERP…" : "Analyze SERP"}
    </button>
  );
}
