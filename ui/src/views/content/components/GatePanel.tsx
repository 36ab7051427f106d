// The publishing gates: the passed count, the Ready/Blocked badge, each
// gate with its detail (and its fix when it fails), and the AI repair.
import { CheckCircle2, XCircle } from "lucide-react";
import type { Gate } from "../gates";

export function GatePanel(props: { gates: Gate[]; busy: boolean; onRepair: () => void }) {
  const passed = props.gates.filter((g) => g.pass).length;
  const ready = passed === props.gates.length;
  return (
    <section className="card stack content-gates" aria-label="Quality gates">
      <div className="row">
        <h2 className="section-title grow">{`${passed}/8 passed`}</h2>
        <span className={`pill ${ready ? "ok" : "critical"}`} data-testid="gate-badge">
          {ready ? "Ready" : "Blocked"}
        </span>
      </div>
      <ul className="content-gate-list">
        {props.gates.map((g) => (
          <li key={g.name} className={g.pass ? "pass" : "fail"} data-gate={g.name}>
            {g.pass ? <CheckCircle2 size={16} aria-label="Passed" className="ok-icon" /> : <XCircle size={16} aria-label="Failed" className="fail-icon" />}
            <div className="stack tight">
              <strong>{g.name}</strong>
              <span className="caption">{g.detail}</span>
              {g.pass ? null : <span className="caption content-fix">{g.fix}</span>}
            </div>
          </li>
        ))}
      </ul>
      {ready ? null : (
        <button type="button" className="btn secondary" disabled={props.busy} onClick={props.onRepair}>
          Fix failed gates with AI
        </button>
      )}
    </section>
  );
}
