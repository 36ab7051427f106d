// The analyzers by category; a click on a card selects or deselects it.
import { Check } from "lucide-react";
import { ANALYZERS, CATEGORIES, analyzer_note, type AutopilotSettings, type Category } from "../autopilot";

export function AnalyzerCards(props: {
  settings: AutopilotSettings;
  disabled: boolean;
  searchConsoleLoaded: boolean;
  onEdit: (patch: Partial<AutopilotSettings>) => void;
}) {
  const { settings } = props;
  const category = (CATEGORIES.some((c) => c.id === settings.category) ? settings.category : "recommended") as Category;
  const shown = ANALYZERS.filter((a) => a.categories.includes(category));
  const toggle = (id: string) =>
    props.onEdit({ analyzers: settings.analyzers.includes(id) ? settings.analyzers.filter((a) => a !== id) : [...settings.analyzers, id] });
  return (
    <section className="card stack" aria-label="Analyzers">
      <div className="row spread">
        <h2 className="section-title">Analyzers</h2>
        <span className="caption">{settings.analyzers.length} selected</span>
      </div>
      <div className="tabs ap-tabs" role="tablist" aria-label="Analyzer categories">
        {CATEGORIES.map((c) => (
          <button
            key={c.id}
            type="button"
            role="tab"
            aria-selected={c.id === category}
            className={c.id === category ? "tab active" : "tab"}
            disabled={props.disabled}
            onClick={() => props.onEdit({ category: c.id })}
          >
            {c.label}
          </button>
        ))}
      </div>
      <div className="ap-analyzers">
        {shown.map((a) => {
          const on = settings.analyzers.includes(a.id);
          return (
            <button
              key={a.id}
              type="button"
              className={on ? "ap-analyzer on" : "ap-analyzer"}
              aria-pressed={on}
              disabled={props.disabled}
              onClick={() => toggle(a.id)}
            >
              <span className="row spread">
                <span className="ap-analyzer-name">{a.name}</span>
                <span className="ap-check" aria-hidden="true">
                  {on ? <Check size={14} /> : null}
                </span>
              </span>
              <span className="caption">{a.description}</span>
              <span className="ap-source">
                {a.source}
                {analyzer_note(a.id, props.searchConsoleLoaded)} · {a.minutes} min
              </span>
            </button>
          );
        })}
      </div>
    </section>
  );
}
