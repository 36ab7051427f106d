// "Test configuration": which URLs a run audits (Basic) and how the audits
// run (Advanced). Every change is kept for the project at once.
import { useState } from "react";
import { ROTATION_DAYS, URL_LIMITS, type Source, type TestConfig } from "../sample";
import type { Strategy } from "../measurement";
import { Select } from "../../../widgets/Select";
import { Switch } from "../../../widgets/Switch";
import { LimitedTextArea } from "../../../widgets/LimitedTextArea";
import { Drawer } from "./Drawer";
import { count_text } from "../../../lib/text";

const SOURCES: { id: Source; label: string; hint: string }[] = [
  { id: "gsc", label: "GSC priority pages", hint: "Pages prioritized from Search Console and the latest crawl" },
  { id: "crawl", label: "Crawled pages", hint: "Indexable HTML pages from your saved crawl" },
  { id: "custom", label: "User-defined URLs", hint: "Enter specific URLs for this project" },
];

export interface ConfigDrawerProps {
  config: TestConfig;
  onConfig: (change: Partial<TestConfig>) => void;
  strategy: Strategy;
  onStrategy: (s: Strategy) => void;
  reuse: boolean;
  onReuse: (on: boolean) => void;
  host: string;
  selected: number;
  version: string;
  disabled: boolean;
  onClose: () => void;
}

export function DeviceButtons({ strategy, onStrategy, disabled }: { strategy: Strategy; onStrategy: (s: Strategy) => void; disabled: boolean }) {
  return (
    <div className="perf-filters" role="group" aria-label="Device">
      {(["mobile", "desktop"] as Strategy[]).map((s) => (
        <button
          key={s}
          type="button"
          className={strategy === s ? "btn small secondary active" : "btn small ghost"}
          aria-pressed={strategy === s}
          disabled={disabled}
          onClick={() => onStrategy(s)}
        >
          {s === "mobile" ? "Mobile" : "Desktop"}
        </button>
      ))}
    </div>
  );
}

export function ConfigDrawer(p: ConfigDrawerProps) {
  const [tab, setTab] = useState<"Basic" | "Advanced">("Basic");
  const device = p.strategy === "desktop" ? "Desktop" : "Mobile";
  return (
    <Drawer kicker="LOCAL LIGHTHOUSE" title="Test configuration" label="Close test configuration" onClose={p.onClose}>
      <div className="perf-tabs" role="tablist" aria-label="Configuration sections">
        {(["Basic", "Advanced"] as const).map((t) => (
          <button key={t} type="button" role="tab" aria-selected={tab === t} className={tab === t ? "perf-tab active" : "perf-tab"} onClick={() => setTab(t)}>
            {t}
          </button>
        ))}
      </div>
      {tab === "Basic" ? (
        <div className="stack perf-config">
          <fieldset className="perf-fieldset" disabled={p.disabled}>
            <legend className="perf-section-title">Test source</legend>
            {SOURCES.map((s) => (
              <label key={s.id} className={p.config.source === s.id ? "perf-choice active" : "perf-choice"}>
                <input type="radio" name="perf-source" checked={p.config.source === s.id} onChange={() => p.onConfig({ source: s.id })} />
                <span className="stack">
                  <strong>{s.label}</strong>
                  <span className="caption muted">{s.hint}</span>
                </span>
              </label>
            ))}
          </fieldset>
          {p.config.source === "custom" ? (
            <label className="stack">
              <span className="perf-section-title">URLs · one per line</span>
              <LimitedTextArea
                className="perf-textarea"
                rows={6}
                value={p.config.manual}
                what="URL list"
                spellCheck
                disabled={p.disabled}
                onChange={(manual) => p.onConfig({ manual })}
              />
              <span className="caption muted">Only HTTP(S) URLs on {p.host} are accepted.</span>
            </label>
          ) : null}
          <div className="stack">
            <span className="perf-section-title">Number of URLs</span>
            <Select
              label="Number of URLs"
              value={String(p.config.urlLimit)}
              disabled={p.disabled}
              options={URL_LIMITS.map((n) => ({ value: String(n), label: `Up to ${count_text(n, "URL")}` }))}
              onChange={(v) => p.onConfig({ urlLimit: Number(v) })}
            />
          </div>
          {p.config.source === "gsc" ? (
            <div className="stack">
              <span className="perf-section-title">Rotate priority sample</span>
              <Select
                label="Rotate priority sample"
                value={String(p.config.rotationDays)}
                disabled={p.disabled}
                options={ROTATION_DAYS.map((n) => ({ value: String(n), label: `Every ${count_text(n, "day")}` }))}
                onChange={(v) => p.onConfig({ rotationDays: Number(v) })}
              />
            </div>
          ) : null}
          <div className="stack">
            <span className="perf-section-title">Device</span>
            <DeviceButtons strategy={p.strategy} onStrategy={p.onStrategy} disabled={p.disabled} />
          </div>
          <p className="caption muted">{count_text(p.selected, "URL")} selected · sequential local Chromium tests. Field data is a separate source.</p>
        </div>
      ) : (
        <div className="stack perf-config">
          <span className="perf-section-title">Execution environment</span>
          <dl className="perf-env">
            {[
              ["Concurrency", "1 audit at a time"],
              ["Timeout", "180 seconds per URL"],
              ["Throttling", `Official Lighthouse ${device} preset`],
              ["Scheduling", "Manual"],
              ["Lighthouse", p.version || "Recorded on first test"],
            ].map(([k, v]) => (
              <div key={k}>
                <dt className="caption muted">{k}</dt>
                <dd>{v}</dd>
              </div>
            ))}
          </dl>
          <div className="row">
            <Switch checked={p.reuse} onChange={p.onReuse} label="Reuse a report from the last 24 hours" showLabel disabled={p.disabled} />
          </div>
          <p className="caption muted">
            Off by default: Run test always collects a fresh measurement. Parallel audits, schedules and automatic regression alerts are a later stage; no
            inactive controls are shown.
          </p>
        </div>
      )}
    </Drawer>
  );
}
