// The brand voice profile form; saved whole. Its fields wait for the stored
// profile (`loaded`).
import type { BrandVoice } from "../grade";

const FIELDS: { key: keyof Omit<BrandVoice, "projectId">; label: string; rows: number; hint?: string }[] = [
  { key: "tone", label: "Tone", rows: 2 },
  { key: "audience", label: "Audience", rows: 2 },
  { key: "requiredTerms", label: "Required terms", rows: 2, hint: "One per line, or separated by commas or semicolons" },
  { key: "forbiddenClaims", label: "Forbidden claims", rows: 2, hint: "One per line, or separated by commas or semicolons" },
  { key: "examples", label: "Approved examples", rows: 5 },
];

export function VoiceProfile(props: {
  profile: BrandVoice;
  onChange: (profile: BrandVoice) => void;
  onSave: () => void;
  saving: boolean;
  disabled: boolean;
  loaded: boolean;
}) {
  return (
    <form
      className="card stack"
      aria-label="Brand voice profile"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSave();
      }}
    >
      <h2 className="section-title">Brand voice</h2>
      {FIELDS.map((f) => (
        <label key={f.key} className="field">
          <span>{f.label}</span>
          <textarea
            className="input grade-textarea"
            rows={f.rows}
            value={props.profile[f.key]}
            disabled={!props.loaded}
            onChange={(e) => props.onChange({ ...props.profile, [f.key]: e.target.value })}
          />
          {f.hint ? <span className="caption">{f.hint}</span> : null}
        </label>
      ))}
      <button type="submit" className="btn primary" disabled={props.saving || props.disabled || !props.loaded}>
        {props.saving ? "Saving…" : "Save brand profile"}
      </button>
    </form>
  );
}
