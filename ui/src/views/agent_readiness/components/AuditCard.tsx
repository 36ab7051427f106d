// The live-file audit: coverage and one line per audited file.
import { CircleCheck, CircleAlert, Eye } from "lucide-react";
import { coverage, type AgentCheck } from "../agent_readiness";

export function AuditCard(props: { checks: AgentCheck[] | null; previewing: string; onPreview: (path: string) => void }) {
  const checks = props.checks ?? [];
  const present = checks.filter((c) => c.present).length;
  return (
    <section className="card stack ar-audit" aria-label="Live file audit">
      <div className="stack ar-tight">
        <span className="kicker">Optional file coverage</span>
        <span className="figure">{coverage(checks)}%</span>
        <span className="caption">
          {present}/{checks.length || 4} resources detected
        </span>
      </div>
      {checks.length === 0 ? (
        <p className="muted">Run the live audit. Absence is an opportunity, not a Google Search failure.</p>
      ) : (
        <ul className="ar-checks">
          {checks.map((check) => {
            const Icon = check.present ? CircleCheck : CircleAlert;
            return (
              <li key={check.path} className={check.present ? "ar-check present" : "ar-check absent"}>
                <Icon size={16} aria-hidden="true" />
                <span className="grow stack ar-tight">
                  <code>{check.path}</code>
                  <span className="caption">HTTP {check.status === 0 ? "error" : check.status}</span>
                </span>
                <span className="pill">{check.present ? "Present" : check.status >= 200 && check.status <= 299 ? "Looks invalid" : "Missing"}</span>
                <button
                  type="button"
                  className="btn ghost small"
                  aria-label={`Preview ${check.path}`}
                  aria-pressed={props.previewing === check.path}
                  onClick={() => props.onPreview(check.path)}
                >
                  <Eye size={14} aria-hidden="true" />
                  Preview
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
