// The first step: the project's name and site (fixed once the project exists).
import { validate_site_url } from "../../../analysis/site_url";
import { Field } from "../../../widgets/Field";
import type { OnboardingState } from "../use_onboarding";
import { StepHead } from "./StepHead";

export function ProjectStep({ ob }: { ob: OnboardingState }) {
  return (
    <>
      <StepHead title="Create your project" text="Add the website that Pellark should analyze." />
      <div className="field-row">
        <Field label="Project name">
          <input className="input" placeholder="Orvantis" value={ob.name} disabled={Boolean(ob.status.project)} onChange={(e) => ob.setName(e.target.value)} />
        </Field>
        <Field label="Website domain" error={ob.domainError}>
          <input
            className="input"
            placeholder="example.com"
            value={ob.domain}
            disabled={Boolean(ob.status.project)}
            onChange={(e) => {
              ob.setDomain(e.target.value.toLowerCase());
              ob.setDomainError("");
            }}
            onBlur={() => {
              const check = validate_site_url(ob.domain);
              if (check.ok) {
                ob.setDomain(check.origin);
                ob.setDomainError("");
              } else ob.setDomainError(check.error);
            }}
          />
        </Field>
      </div>
      {!ob.status.project && ob.existing.length ? (
        <section className="stack tight" aria-label="Your projects">
          <p className="caption">Or continue with one of your projects:</p>
          <ul className="stack tight onb-existing">
            {ob.existing.map((project) => (
              <li key={String(project.id)} className="row spread">
                <span>
                  <strong>{project.name}</strong> <span className="caption">{project.domain}</span>
                </span>
                <button type="button" className="btn secondary small" disabled={ob.busy} onClick={() => void ob.open_existing(String(project.id))}>
                  Open {project.name}
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </>
  );
}

export function ProjectAction({ ob }: { ob: OnboardingState }) {
  return (
    <button type="button" className="btn primary" disabled={ob.busy} onClick={() => void ob.create_project()}>
      {ob.status.project ? "Continue" : ob.busy ? "Creating…" : "Create project"}
    </button>
  );
}
