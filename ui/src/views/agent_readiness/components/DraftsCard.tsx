// The generated drafts (one tab each, with its download) and the preview of
// a draft or of an audited file's live body, shown as text.
import { Download } from "lucide-react";
import type { AgentCheck, Draft } from "../agent_readiness";

export type Previewed = { kind: "draft"; index: number } | { kind: "live"; path: string };

function preview_of(drafts: Draft[] | null, checks: AgentCheck[] | null, shown: Previewed): { heading: string; text: string } {
  if (shown.kind === "live") {
    const check = checks?.find((c) => c.path === shown.path);
    return { heading: `Preview · ${shown.path} · live`, text: check?.content ? check.content : "The audited file is empty." };
  }
  const draft = drafts?.[shown.index];
  if (!draft) return { heading: "Preview", text: "Select and crawl a project first." };
  return { heading: `Preview · ${draft.label}`, text: draft.content };
}

export function DraftsCard(props: {
  drafts: Draft[] | null;
  checks: AgentCheck[] | null;
  shown: Previewed;
  onShow: (shown: Previewed) => void;
  onDownload: (draft: Draft) => void;
}) {
  const { heading, text } = preview_of(props.drafts, props.checks, props.shown);
  return (
    <section className="card stack ar-drafts" aria-label="Generated drafts">
      <div className="stack ar-tight">
        <span className="kicker">GENERATED FROM VERIFIED CRAWL URLS</span>
        <h2 className="section-title">Download reviewed drafts</h2>
        <p className="caption">
          Review these drafts before placing them at the site root. pricing.md intentionally contains placeholders to prevent fabricated commercial data.
        </p>
      </div>
      {props.drafts ? (
        <div className="ar-draft-bar">
          <div className="tabs" role="tablist" aria-label="Drafts">
            {props.drafts.map((draft, index) => {
              const active = props.shown.kind === "draft" && props.shown.index === index;
              return (
                <button
                  key={draft.fileName}
                  type="button"
                  role="tab"
                  aria-selected={active}
                  className={active ? "tab active" : "tab"}
                  onClick={() => props.onShow({ kind: "draft", index })}
                >
                  {draft.label}
                </button>
              );
            })}
          </div>
          <div className="row ar-downloads">
            {props.drafts.map((draft) => (
              <button key={draft.fileName} type="button" className="btn secondary small" onClick={() => props.onDownload(draft)}>
                <Download size={14} aria-hidden="true" />
                Download {draft.label}
              </button>
            ))}
          </div>
        </div>
      ) : null}
      <div className="stack ar-preview">
        <h3 className="section-title">{heading}</h3>
        <pre className="ar-preview-text" aria-label={heading}>
          {text}
        </pre>
      </div>
    </section>
  );
}
