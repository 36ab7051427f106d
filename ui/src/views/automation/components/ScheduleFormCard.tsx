// The form that adds a schedule to the selected project.
import { useState, type FormEvent } from "react";
import { CalendarPlus } from "lucide-react";
import { Field, FormError } from "../../../widgets/Field";
import { Select, type SelectOption } from "../../../widgets/Select";
import { CADENCES, CRAWL_SIZES, DEFAULT_FORM, RENDER_MODES, WORKFLOWS, type ScheduleForm } from "../automation";

function Choice(props: { label: string; value: string; options: SelectOption[]; onChange: (value: string) => void; hint?: string }) {
  return (
    <div className="field">
      <span className="field-label">{props.label}</span>
      <Select label={props.label} value={props.value} options={props.options} onChange={props.onChange} />
      {props.hint ? <span className="caption">{props.hint}</span> : null}
    </div>
  );
}

// After a schedule is added the name is cleared, so that a second press
// cannot add the same schedule again.
export function ScheduleFormCard(props: { enabled: boolean; adding: boolean; error: string; onAdd: (form: ScheduleForm) => Promise<boolean> }) {
  const [form, setForm] = useState<ScheduleForm>(DEFAULT_FORM);
  const set = (key: keyof ScheduleForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  const crawl = form.action === "crawl";
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void props.onAdd(form).then((added) => added && setForm((f) => ({ ...f, name: "" })));
  };
  return (
    <form className="card stack" aria-label="New schedule" onSubmit={submit}>
      <div className="stack tight">
        <h2 className="section-title">New schedule</h2>
        <span className="caption">Recurring work for the selected project.</span>
      </div>
      <Field label="Name">
        <input className="input" value={form.name} maxLength={200} onChange={(e) => set("name")(e.target.value)} />
      </Field>
      <Choice label="Workflow" value={form.action} options={WORKFLOWS} onChange={set("action")} />
      <Choice label="Cadence" value={form.cadence} options={CADENCES} onChange={set("cadence")} />
      {crawl ? (
        <>
          <Choice label="Crawl size" value={form.limit} options={CRAWL_SIZES} onChange={set("limit")} />
          <Choice
            label="Rendering"
            value={form.renderMode}
            options={RENDER_MODES}
            onChange={set("renderMode")}
            hint={form.renderMode === "javascript" ? "Requires the renderer service" : undefined}
          />
        </>
      ) : null}
      <FormError text={props.error} />
      <div className="row">
        <button type="submit" className="btn primary" disabled={!props.enabled || props.adding || !form.name.trim()}>
          <CalendarPlus size={16} aria-hidden="true" />
          {props.adding ? "Adding…" : "Add schedule"}
        </button>
        {!props.enabled ? <span className="caption">Select a project first.</span> : null}
      </div>
    </form>
  );
}
