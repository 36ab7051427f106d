// The twelve checks: name, reason and fix, severity, the affected count as a
// toggle (or "Passed") and the guidance page; an opened check lists its
// affected URLs fifty at a time. URLs and links open in the default browser.
import { ChevronDown, ChevronRight, ExternalLink } from "lucide-react";
import { severity_label, severity_tone, URL_PAGE, type RequirementResult } from "../requirements";

export interface RequirementListProps {
  results: RequirementResult[];
  openName: string | null;
  shown: Record<string, number>;
  onToggle: (name: string) => void;
  onMore: (name: string) => void;
  onOpenUrl: (url: string) => void;
}

export function RequirementList(props: RequirementListProps) {
  return (
    <ul className="rq-list">
      {props.results.map((r) => {
        const open = props.openName === r.name;
        const shown = Math.min(props.shown[r.name] ?? URL_PAGE, r.urls.length);
        return (
          <li key={r.name} className="rq-item">
            <div className="rq-row">
              <span className={`pill ${severity_tone(r.severity)} rq-severity`}>{severity_label(r.severity)}</span>
              <div className="stack rq-tight grow">
                <strong>{r.name}</strong>
                <span className="muted">{r.why}</span>
                <span className="caption">{r.fix}</span>
              </div>
              <div className="rq-actions">
                {r.urls.length ? (
                  <button type="button" className="btn secondary small" aria-expanded={open} onClick={() => props.onToggle(r.name)}>
                    {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
                    {r.urls.length} affected
                  </button>
                ) : (
                  <span className="pill ok">Passed</span>
                )}
                <button type="button" className="btn ghost small" onClick={() => props.onOpenUrl(r.guidance)}>
                  <ExternalLink size={14} aria-hidden="true" />
                  Official guidance
                </button>
              </div>
            </div>
            {open ? (
              <div className="rq-urls">
                <div className="row spread">
                  <span className="section-title">Affected URLs</span>
                  <span className="caption">
                    Showing {shown} of {r.urls.length}
                  </span>
                </div>
                <ul>
                  {r.urls.slice(0, shown).map((url) => (
                    <li key={url}>
                      <button type="button" className="rq-link" title={url} onClick={() => props.onOpenUrl(url)}>
                        {url}
                      </button>
                    </li>
                  ))}
                </ul>
                {shown < r.urls.length ? (
                  <button type="button" className="btn secondary small" onClick={() => props.onMore(r.name)}>
                    Show 50 more
                  </button>
                ) : null}
              </div>
            ) : null}
          </li>
        );
      })}
    </ul>
  );
}
