// The onboarding wizard: four steps that stand over the workspace until the
// selected project has a project, Google data, a stored crawl and one search
// result lookup. It reports "open" to the shell from its mount until it is
// finished, and shows itself only after its first check. Its state lives in
// useOnboarding; each step is one component.
import { Check } from "lucide-react";
import { Modal } from "../../widgets/Modal";
import { CrawlAction, CrawlStep } from "./components/CrawlStep";
import { GoogleAction, GoogleStep } from "./components/GoogleStep";
import { ProjectAction, ProjectStep } from "./components/ProjectStep";
import { SerpAction, SerpStep } from "./components/SerpStep";
import { STEPS, useOnboarding, type OnboardingState } from "./use_onboarding";
import "../../widgets/forms.css";
import "./onboarding.css";

export { CRAWL_POLL_MS, GOOGLE_FIRST_POLL_MS, GOOGLE_POLL_MS, GOOGLE_POLLS, RETRY_MS } from "./use_onboarding";

type StepView = (props: { ob: OnboardingState }) => React.ReactNode;
const VIEWS: [StepView, StepView][] = [
  [ProjectStep, ProjectAction],
  [GoogleStep, GoogleAction],
  [CrawlStep, CrawlAction],
  [SerpStep, SerpAction],
];

export function Onboarding(props: { open: (viewId: string) => void; onGate: (open: boolean) => void }) {
  const ob = useOnboarding(props);
  if (ob.phase !== "shown" || ob.finished) return null;
  const [Step, Action] = VIEWS[Math.min(ob.step, 3)];
  return (
    <div className="onboarding-backdrop">
      <div className="onboarding" role="dialog" aria-modal="true" aria-labelledby="onboarding-title">
        <aside className="onboarding-side" aria-label="Project setup">
          <strong id="onboarding-title" className="section-title">
            Project setup
          </strong>
          <span className="caption">{ob.doneCount} of 4 completed</span>
          <div className="bar" role="progressbar" aria-label="Project setup progress" aria-valuemin={0} aria-valuemax={4} aria-valuenow={ob.doneCount}>
            <span style={{ width: `${(ob.doneCount / 4) * 100}%` }} />
          </div>
          <ol className="onboarding-steps">
            {STEPS.map((s, index) => {
              const enabled = index === 0 || ob.done[index - 1] || (index === 3 && ob.crawlActive);
              const note = ob.done[index]
                ? "Complete"
                : index === 2 && ob.crawlState === "paused"
                  ? "Paused"
                  : index === 2 && ob.crawlState === "running"
                    ? "Running in background"
                    : s.subtitle;
              return (
                <li key={s.title}>
                  <button
                    type="button"
                    className={index === ob.step ? "onboarding-step current" : "onboarding-step"}
                    aria-current={index === ob.step ? "step" : undefined}
                    disabled={!enabled}
                    onClick={() => ob.setStep(index)}
                  >
                    <span className={ob.done[index] ? "step-mark done" : "step-mark"} aria-hidden="true">
                      {ob.done[index] ? <Check size={14} /> : index + 1}
                    </span>
                    <span className="stack tight">
                      <strong>{s.title}</strong>
                      <span className="caption">{note}</span>
                    </span>
                  </button>
                </li>
              );
            })}
          </ol>
        </aside>
        <section className="onboarding-main">
          <div className="onboarding-content stack">
            <span className="kicker">
              STEP {ob.step + 1} OF {4}
            </span>
            <Step ob={ob} />
          </div>
          <footer className="onboarding-foot">
            <span className={ob.message ? `onboarding-message ${ob.message.level}` : "onboarding-message"} role={ob.message ? "status" : undefined}>
              {ob.message?.text ?? (ob.loading ? "Checking setup…" : "")}
            </span>
            <button type="button" className="btn secondary" disabled={ob.step === 0 || ob.busy} onClick={() => ob.setStep((s) => Math.max(0, s - 1))}>
              Back
            </button>
            <Action ob={ob} />
          </footer>
        </section>
      </div>
      {ob.confirmCancel ? (
        <Modal
          title="Cancel crawl"
          onClose={() => ob.setConfirmCancel(false)}
          footer={
            <>
              <button type="button" className="btn secondary" onClick={() => ob.setConfirmCancel(false)}>
                Keep crawling
              </button>
              <button
                type="button"
                className="btn danger"
                onClick={() => {
                  ob.setConfirmCancel(false);
                  void ob.control_crawl("stop");
                }}
              >
                Cancel crawl
              </button>
            </>
          }
        >
          <p>Cancel this crawl? Collected URLs will not complete the onboarding step.</p>
        </Modal>
      ) : null}
    </div>
  );
}
