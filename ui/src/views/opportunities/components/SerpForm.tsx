// The SERP form: keyword, market, device and the optional target to compare.
import { Search } from "lucide-react";
import { Select } from "../../../widgets/Select";
import type { SerpForm as Form } from "../use_research";

const COUNTRIES = [
  { value: "us", label: "US · United States" },
  { value: "gb", label: "GB · United Kingdom" },
  { value: "pl", label: "PL · Poland" },
  { value: "de", label: "DE · Germany" },
];
const LANGUAGES = [
  { value: "en", label: "English" },
  { value: "pl", label: "Polish" },
  { value: "de", label: "German" },
];
const DEVICES = [
  { value: "desktop", label: "Desktop" },
  { value: "mobile", label: "Mobile" },
];

export function SerpForm(props: { form: Form; onChange: (form: Form) => void; onSubmit: () => void; busy: boolean; error: string }) {
  const { form } = props;
  const set = (patch: Partial<Form>) => props.onChange({ ...form, ...patch });
  return (
    <form
      className="card research-form"
      aria-label="SERP analysis"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSubmit();
      }}
    >
      <div className="research-form-grid">
        <label className="field research-keyword">
          <span>Keyword</span>
          <input className="input" required value={form.keyword} placeholder="e.g. crawl budget" onChange={(e) => set({ keyword: e.target.value })} />
        </label>
        <div className="field">
          <span>Country</span>
          <Select label="Country" value={form.country} options={COUNTRIES} onChange={(country) => set({ country })} />
        </div>
        <div className="field">
          <span>Language</span>
          <Select label="Language" value={form.language} options={LANGUAGES} onChange={(language) => set({ language })} />
        </div>
        <div className="field">
          <span>Device</span>
          <Select label="Device" value={form.device} options={DEVICES} onChange={(device) => set({ device })} />
        </div>
        <label className="field research-target">
          <span>Target URL or domain</span>
          <input
            className="input"
            value={form.target}
            placeholder="Optional URL or domain to compare against TOP 20 (defaults to the selected GSC domain)"
            onChange={(e) => set({ target: e.target.value })}
          />
        </label>
        <button type="submit" className="btn primary research-submit" disabled={props.busy || !form.keyword.trim()}>
          <Search size={16} aria-hidden="true" />
          {props.busy ? "Analyzing TOP 20…" : "Analyze SERP"}
        </button>
      </div>
      {props.error ? (
        <p className="form-error" role="alert">
          {props.error}
        </p>
      ) : null}
    </form>
  );
}
