// The tracked prompts with their engines and competitors: run now or delete.
import { Play, Trash2 } from "lucide-react";
import { prompt_line, type Prompt } from "../visibility";

export function PromptList(props: { prompts: Prompt[]; running: number; onRun: (id: number) => void; onDelete: (id: number) => void }) {
  return (
    <section className="card stack" aria-label="Prompt monitoring list">
      <h2 className="section-title">Prompt monitoring list</h2>
      {props.prompts.length ? (
        <ul className="av-prompts">
          {props.prompts.map((p) => (
            <li key={p.id} className="row av-prompt">
              <div className="stack tight grow">
                <strong className="av-text">{p.prompt}</strong>
                <span className="caption">{prompt_line(p)}</span>
              </div>
              <button type="button" className="btn secondary small" disabled={props.running !== 0} onClick={() => props.onRun(p.id)}>
                <Play size={14} aria-hidden="true" />
                {props.running === p.id ? "Running…" : "Run now"}
              </button>
              <button type="button" className="btn ghost icon small danger" aria-label={`Delete ${p.prompt}`} onClick={() => props.onDelete(p.id)}>
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <p className="caption">Add a real buyer question to establish an observed baseline.</p>
      )}
    </section>
  );
}
