// The AI Visibility monitor: tracked buyer prompts, the observed mention,
// citation and share-of-voice rates, their daily trend and the answer archive.
import type { ViewProps } from "../../shell/view_props";
import { Field } from "../../widgets/Field";
import { MetricCards } from "../../widgets/MetricCards";
import { PageHeader } from "../../widgets/PageHeader";
import { Checkbox } from "../../widgets/Switch";
import { AnswerArchive } from "./components/AnswerArchive";
import { PromptList } from "./components/PromptList";
import { TrendChart } from "./components/TrendChart";
import { useAIVisibility } from "./use_ai_visibility";
import { ENGINES, summary, trend } from "./visibility";
import "./ai_visibility.css";

export function AIVisibilityView({ projectId }: ViewProps) {
  const state = useAIVisibility(projectId);
  const totals = summary(state.results);

  return (
    <div className="view visibility-view">
      <PageHeader
        kicker="OBSERVED AI ANSWERS"
        title="AI Visibility Monitor"
        description="Prompt-sample mentions, citations and sentiment. This is not a claim of total market visibility."
      />
      {state.error ? (
        <p className="form-error" role="alert">
          {state.error}
        </p>
      ) : null}
      <MetricCards
        label="Visibility summary"
        metrics={[
          { label: "successful observed runs", value: totals.runs, detail: "Failed runs are not counted" },
          { label: "brand mention rate", value: `${totals.mentionRate}%`, detail: "Answers naming the brand" },
          { label: "answers with citations", value: `${totals.citationRate}%`, detail: "At least one cited URL" },
          { label: "sample share of voice", value: `${totals.shareOfVoice}%`, detail: "Brand against competitor mentions" },
        ]}
      />
      <section className="card av-form" aria-label="Track a prompt">
        <h2 className="section-title">Track a buyer prompt</h2>
        <div className="field-grid av-fields">
          <Field label="Prompt">
            <input
              className="input"
              value={state.prompt}
              placeholder="Which tool is best for …?"
              onChange={(e) => state.setPrompt(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void state.add();
              }}
            />
          </Field>
          <Field label="Competitors" hint="Brand names separated by commas">
            <input className="input" value={state.competitors} onChange={(e) => state.setCompetitors(e.target.value)} />
          </Field>
        </div>
        <div className="row wrap av-engines" role="group" aria-label="Engines">
          {ENGINES.map((e) => (
            <Checkbox key={e.id} label={e.label} checked={state.engines.includes(e.id)} onChange={(on) => state.toggleEngine(e.id, on)} />
          ))}
          <span className="grow" />
          <button type="button" className="btn primary" disabled={!projectId || !state.engines.length || state.adding} onClick={() => void state.add()}>
            Track prompt
          </button>
        </div>
      </section>
      <TrendChart days={trend(state.results)} />
      <div className="av-columns">
        <PromptList prompts={state.prompts} running={state.running} onRun={(id) => void state.run(id)} onDelete={(id) => void state.remove(id)} />
        <AnswerArchive results={state.results} onOpen={(url) => void state.open(url)} />
      </div>
    </div>
  );
}
