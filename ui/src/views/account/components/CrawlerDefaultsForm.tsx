// The account's crawler defaults: user agent, timeout, URL limit, depth,
// URL patterns, robots.txt, query strings and request headers.
import { Field, FormError } from "../../../widgets/Field";
import { Select } from "../../../widgets/Select";
import { Checkbox } from "../../../widgets/Switch";
import { useCrawlerDefaults } from "../use_settings_tab";

export function CrawlerDefaultsForm() {
  const { form, set, save, busy, saved, error, loaded } = useCrawlerDefaults();
  return (
    <form
      className="card stack"
      aria-label="Crawler defaults"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <div className="row spread">
        <h2 className="section-title">Crawler defaults</h2>
        <button type="submit" className="btn primary" disabled={busy || !loaded}>
          {saved ? "Saved" : busy ? "Saving…" : "Save settings"}
        </button>
      </div>
      <FormError text={error} />
      <div className="field-grid">
        <Field label="User agent">
          <input className="input" value={form.userAgent} onChange={(e) => set("userAgent", e.target.value)} />
        </Field>
        <Field label="Request timeout">
          <input className="input" type="number" min={1} max={120} required value={form.timeout} onChange={(e) => set("timeout", e.target.valueAsNumber)} />
        </Field>
        <div className="field">
          <span className="field-label">Default URL limit</span>
          <Select
            label="Default URL limit"
            value={String(form.maxUrls)}
            options={[
              { value: "100", label: "Quick crawl", description: "Up to 100 URLs" },
              { value: "500", label: "Deep crawl", description: "Up to 500 URLs" },
            ]}
            onChange={(value) => set("maxUrls", Number(value))}
          />
        </div>
        <Field label="Maximum depth">
          <input className="input" type="number" min={0} required value={form.maxDepth} onChange={(e) => set("maxDepth", e.target.valueAsNumber)} />
        </Field>
        <Field label="Include URL regex">
          <input className="input" value={form.includeRegex} onChange={(e) => set("includeRegex", e.target.value)} />
        </Field>
        <Field label="Exclude URL regex">
          <input className="input" value={form.excludeRegex} onChange={(e) => set("excludeRegex", e.target.value)} />
        </Field>
      </div>
      <div className="row wrap">
        <Checkbox label="Respect robots.txt" checked={form.respectRobots} onChange={(on) => set("respectRobots", on)} />
        <Checkbox label="Remove URL query strings" checked={form.removeQuery} onChange={(on) => set("removeQuery", on)} />
      </div>
      <Field label="Default custom request headers">
        <textarea
          className="input"
          rows={3}
          placeholder="Header: value, one per line"
          value={form.customHeaders}
          onChange={(e) => set("customHeaders", e.target.value)}
        />
      </Field>
    </form>
  );
}
