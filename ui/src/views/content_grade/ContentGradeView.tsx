// The Content Grade view: a live grade of a draft against the top 10
// results and the project's brand voice, and the voice profile itself.
import { CheckCircle2, XCircle } from "lucide-react";
import type { ViewProps } from "../../shell/view_props";
import { PageHeader } from "../../widgets/PageHeader";
import { GradeSidebar } from "./components/GradeSidebar";
import { VoiceProfile } from "./components/VoiceProfile";
import { useContentGrade } from "./use_content_grade";
import "./content_grade.css";

export function ContentGradeView({ projectId }: ViewProps) {
  const g = useContentGrade(projectId);
  return (
    <div className="view grade-view">
      <PageHeader
        kicker="LIVE CONTENT INTELLIGENCE"
        title="Content Grade & Brand Voice"
        description="Real-time scoring against observed SERP structure and project-specific editorial rules."
      />
      {g.message ? (
        <p className={`grade-message ${g.message.kind}`} role={g.message.kind === "error" ? "alert" : "status"}>
          {g.message.text}
        </p>
      ) : null}
      <div className="grade-layout">
        <div className="stack">
          <form
            className="card grade-query"
            aria-label="Competitor benchmark"
            onSubmit={(event) => {
              event.preventDefault();
              void g.loadBenchmark();
            }}
          >
            <label className="field grow">
              <span>Target query</span>
              <input className="input" value={g.query} placeholder="e.g. crawl budget" onChange={(e) => g.setQuery(e.target.value)} />
            </label>
            <button type="submit" className="btn secondary" disabled={g.analyzing || !g.query.trim()}>
              {g.analyzing ? "Analyzing TOP 10…" : "Load competitor benchmark"}
            </button>
          </form>
          <section className="card stack" aria-label="Editor">
            <label className="field">
              <span>Draft</span>
              <textarea className="input grade-textarea grade-draft" rows={16} value={g.draft} onChange={(e) => g.setDraft(e.target.value)} />
            </label>
            <ul className="grade-checks">
              {g.grade.checks.map((c) => (
                <li key={c.name} data-check={c.name}>
                  {c.pass ? (
                    <CheckCircle2 size={16} aria-label="Passed" className="ok-icon" />
                  ) : (
                    <XCircle size={16} aria-label="Failed" className="fail-icon" />
                  )}
                  <strong>{c.name}</strong>
                  <span className="caption">{c.detail}</span>
                </li>
              ))}
            </ul>
          </section>
        </div>
        <div className="stack">
          <GradeSidebar grade={g.grade} bench={g.bench} />
          <VoiceProfile
            profile={g.profile}
            onChange={g.setProfile}
            onSave={() => void g.saveProfile()}
            saving={g.saving}
            disabled={!projectId}
            loaded={g.profileLoaded || !projectId}
          />
        </div>
      </div>
    </div>
  );
}
