// AI content opportunities: the request (seed topic and output language) and
// the cards of the last answer, filtered by action.
import { useState } from "react";
import { Sparkles } from "lucide-react";
import { ACTION_TABS, type ContentOpportunity } from "../research";

const evidence_text = (e: ContentOpportunity["evidence"]) => (Array.isArray(e) ? e.join(" · ") : (e ?? ""));

export function ContentIdeas(props: {
  ideas: ContentOpportunity[];
  filter: string;
  onFilter: (value: string) => void;
  onGenerate: (seed: string, language: string) => void;
  busy: boolean;
}) {
  const [seed, setSeed] = useState("");
  const [language, setLanguage] = useState("English");
  const shown = props.filter === "all" ? props.ideas : props.ideas.filter((i) => i.action === props.filter);
  return (
    <div className="stack">
      <form
        className="card research-idea-form"
        aria-label="Content opportunities"
        onSubmit={(event) => {
          event.preventDefault();
          props.onGenerate(seed, language);
        }}
      >
        <label className="field grow">
          <span>Seed topic</span>
          <input className="input" value={seed} placeholder="Defaults to the SERP keyword" onChange={(e) => setSeed(e.target.value)} />
        </label>
        <label className="field">
          <span>Output language</span>
          <input className="input" value={language} onChange={(e) => setLanguage(e.target.value)} />
        </label>
        <button type="submit" className="btn primary" disabled={props.busy}>
          <Sparkles size={16} aria-hidden="true" />
          {props.busy ? "Generating…" : "Generate opportunities"}
        </button>
      </form>
      <div className="tabs" role="tablist" aria-label="Opportunity actions">
        {ACTION_TABS.map((tab) => (
          <button
            key={tab.value}
            type="button"
            role="tab"
            aria-selected={props.filter === tab.value}
            className={`tab${props.filter === tab.value ? " active" : ""}`}
            onClick={() => props.onFilter(tab.value)}
          >
            {tab.label} <span className="tab-count">{tab.value === "all" ? props.ideas.length : props.ideas.filter((i) => i.action === tab.value).length}</span>
          </button>
        ))}
      </div>
      {shown.length === 0 ? <p className="caption">No content opportunities yet.</p> : null}
      <div className="research-ideas">
        {shown.map((idea, i) => (
          <article key={`${idea.title}|${i}`} className="card stack tight">
            <div className="row">
              <span className="pill opportunity">{idea.action}</span>
              <span className="caption">
                {idea.intent} · confidence {String(idea.confidence)} · {idea.source}
              </span>
            </div>
            <h3 className="section-title">{idea.title}</h3>
            <span className="caption">Primary keyword: {idea.primaryKeyword}</span>
            <p>{idea.rationale}</p>
            {idea.relatedKeywords?.length ? <span className="caption">Related: {idea.relatedKeywords.join(", ")}</span> : null}
            {idea.action === "create" ? (
              <span className="caption">Proposed URL: {idea.proposedUrl}</span>
            ) : (
              <span className="caption">Target URL: {idea.targetUrl || "Review required"}</span>
            )}
            {evidence_text(idea.evidence) ? <span className="caption muted">{evidence_text(idea.evidence)}</span> : null}
          </article>
        ))}
      </div>
    </div>
  );
}
