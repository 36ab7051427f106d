// The target, topic and sync settings of the candidate list.
import { Field } from "../../../widgets/Field";
import { Select } from "../../../widgets/Select";
import { CATEGORIES, EXTENSIONS, type ExpiredSettings } from "../expired";

const CATEGORY_OPTIONS = CATEGORIES.map((c) => ({ value: c.key, label: c.label }));
const TLD_OPTIONS = [{ value: "all", label: "All extensions" }, ...EXTENSIONS.map((e) => ({ value: e, label: `.${e}` }))];

export function SettingsCard(props: { settings: ExpiredSettings; onChange: (key: keyof ExpiredSettings, value: string) => void }) {
  const { settings, onChange } = props;
  return (
    <section className="card ed-settings" aria-label="Scoring settings">
      <div className="field-grid ed-fields">
        <Field label="Target website">
          <input className="input" value={settings.target} placeholder="example.com" onChange={(e) => onChange("target", e.target.value)} />
        </Field>
        <div className="field">
          <span className="field-label">Topic category</span>
          <Select label="Topic category" value={settings.category} options={CATEGORY_OPTIONS} onChange={(v) => onChange("category", v)} />
        </div>
        <Field label="Custom keywords" hint="Separated by commas">
          <input className="input" value={settings.keywords} onChange={(e) => onChange("keywords", e.target.value)} />
        </Field>
        <div className="field">
          <span className="field-label">Extension</span>
          <Select label="Extension" value={settings.tld} options={TLD_OPTIONS} onChange={(v) => onChange("tld", v)} />
        </div>
        <Field label="Pagination stop DP">
          <input className="input" type="number" min={0} max={10000} value={settings.minDp} onChange={(e) => onChange("minDp", e.target.value)} />
        </Field>
        <Field label="Safety page limit">
          <input className="input" type="number" min={1} max={200} value={settings.maxPages} onChange={(e) => onChange("maxPages", e.target.value)} />
        </Field>
      </div>
    </section>
  );
}
