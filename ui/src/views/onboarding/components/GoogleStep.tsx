// The Google step: one authorization, then a property per service.
import { Select } from "../../../widgets/Select";
import { SERVICES } from "../use_onboarding";
import type { OnboardingState } from "../use_onboarding";
import { StepHead } from "./StepHead";

export function GoogleStep({ ob }: { ob: OnboardingState }) {
  const both = ob.status.gsc && ob.status.ga4;
  return (
    <>
      <StepHead title="Connect Google data" text="Link one Google account, then choose the Search Console and Analytics properties used for this project." />
      <span className="pill warning">Required — one authorization covers Search Console and Analytics</span>
      <div className="row onboarding-connect">
        <button
          type="button"
          className="btn primary"
          disabled={!ob.readable || ob.busy}
          onClick={() => void (ob.status.gsc || ob.status.ga4 ? ob.use_connected() : ob.connect_google())}
        >
          {ob.status.gsc || ob.status.ga4 ? "Use connected Google account" : "Connect Google account"}
        </button>
        <span className="caption">After Google confirms access, Pellark refreshes this step and loads properties automatically.</span>
      </div>
      <div className="onboarding-cards">
        {SERVICES.map((service) => {
          const key = service.id === "gsc" ? "gscProperty" : "ga4Property";
          const list = ob.options[service.id];
          const value = ob.status[key];
          const shown = value && !list.some((o) => o.value === value) ? [{ value, label: value }, ...list] : list;
          return (
            <div className="onboarding-card" key={service.id}>
              <div className="row spread">
                <strong>{service.title}</strong>
                <span className={ob.status[service.id] && ob.readable ? "pill ok" : "pill"}>{ob.google_state(service.id)}</span>
              </div>
              {ob.status[service.id] ? (
                <Select
                  label={service.select}
                  value={value}
                  options={shown}
                  placeholder={list.length ? "Select property" : "Loading properties…"}
                  onChange={(v) => ob.setStatus((s) => ({ ...s, [key]: v }))}
                />
              ) : (
                <span className="caption">Connect Google once to enable this data source.</span>
              )}
            </div>
          );
        })}
      </div>
      <div className="onboarding-summary">
        <strong>Google data sources</strong>
        <span className="caption">
          {!ob.readable
            ? "Saved selections are preserved. Waiting for the API to verify the connections."
            : both
              ? "Both connections are ready. Select their project properties above."
              : "Connect Google account and select both properties to continue."}
        </span>
      </div>
    </>
  );
}

export function GoogleAction({ ob }: { ob: OnboardingState }) {
  return (
    <button type="button" className="btn primary" disabled={ob.busy || !ob.done[1]} onClick={() => void ob.save_google()}>
      Save &amp; continue
    </button>
  );
}
