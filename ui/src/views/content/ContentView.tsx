// The Content view: AI drafting from supplied evidence, the eight publishing
// gates, saved versions and CMS drafts.
import { Save } from "lucide-react";
import type { ViewProps } from "../../shell/view_props";
import { CrawlReadLine } from "../../widgets/CrawlReadLine";
import { PageHeader } from "../../widgets/PageHeader";
import { Select } from "../../widgets/Select";
import { GatePanel } from "./components/GatePanel";
import { SavedDocuments } from "./components/SavedDocuments";
import { INTENTS, TASKS } from "./gates";
import { useContent } from "./use_content";
import "./content.css";

export function ContentView({ projectId }: ViewProps) {
  const c = useContent(projectId);
  const hasDraft = c.draft.trim() !== "";
  return (
    <div className="view content-view">
      <PageHeader
        kicker="EVIDENCE-FIRST CONTENT"
        title="AI Content Optimizer"
        description="Brief → outline → article → quality gates → verified CMS draft."
        actions={<span className="pill">Stage: {c.stage}</span>}
      />
      <CrawlReadLine read={c.read} />
      {c.message ? (
        <p className={`content-message ${c.message.kind}`} role={c.message.kind === "error" ? "alert" : "status"}>
          {c.message.text}
        </p>
      ) : null}
      <div className="content-layout">
        <section className="card stack" aria-label="Editor">
          <div className="content-fields">
            <label className="field grow">
              <span>Topic</span>
              <input className="input" value={c.topic} placeholder="e.g. crawl budget for large shops" onChange={(e) => c.setTopic(e.target.value)} />
            </label>
            <div className="field">
              <span>Search intent</span>
              <Select label="Search intent" value={c.intent} options={INTENTS.map((i) => ({ value: i, label: i }))} onChange={c.setIntent} />
            </div>
          </div>
          <div className="row content-tasks" role="group" aria-label="Generate">
            {TASKS.map((t) => (
              <button
                key={t.label}
                type="button"
                className="btn secondary small"
                disabled={c.busy || (t.needsDraft && !hasDraft) || (t.needsInventory && c.rows.length === 0)}
                title={t.needsInventory && c.rows.length === 0 ? "Needs a crawl of the project" : undefined}
                onClick={() => void c.generate(t.task)}
              >
                {t.label}
              </button>
            ))}
            <span className="grow" />
            <button type="button" className="btn primary small" disabled={c.busy || !c.topic.trim()} onClick={() => void c.saveVersion()}>
              <Save size={14} aria-hidden="true" />
              Save version
            </button>
          </div>
          <label className="field">
            <span>Draft</span>
            <textarea className="input content-draft" rows={18} value={c.draft} onChange={(e) => c.setDraft(e.target.value)} spellCheck />
          </label>
          <div className="content-fields">
            <label className="field grow">
              <span>Primary source URLs (one per line)</span>
              <textarea className="input content-small" rows={3} value={c.sources} onChange={(e) => c.setSources(e.target.value)} />
            </label>
            <label className="field grow">
              <span>Unique first-party value</span>
              <textarea className="input content-small" rows={3} value={c.uniqueValue} onChange={(e) => c.setUniqueValue(e.target.value)} />
            </label>
          </div>
        </section>
        <div className="stack">
          <GatePanel gates={c.gates} busy={c.busy} onRepair={() => void c.repair()} />
          <SavedDocuments docs={c.docs} busy={c.busy} onOpen={c.open} onPublish={c.publish} />
        </div>
      </div>
    </div>
  );
}
