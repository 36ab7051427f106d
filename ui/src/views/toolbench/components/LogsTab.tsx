// The server-log analyser: figures over pasted log lines, analysed here.
import { Field } from "../../../widgets/Field";
import { MAX_LOG_TEXT } from "../extraction";
import type { LogSummary } from "../logs";
import { LimitedTextArea } from "../../../widgets/LimitedTextArea";

export function LogsTab(props: { text: string; onText: (text: string) => void; onTooLarge: (message: string) => void; summary: LogSummary }) {
  const figures: [string, number][] = [
    ["requests", props.summary.requests],
    ["search bot hits", props.summary.botHits],
    ["Googlebot hits", props.summary.googlebotHits],
    ["4xx/5xx responses", props.summary.errors],
  ];
  return (
    <div className="stack">
      <section className="card stack">
        <div className="stack tb-tight">
          <h2 className="section-title">Server log analyzer</h2>
          <p className="caption">Paste Apache/Nginx combined logs. Processing stays local.</p>
        </div>
        <Field label="Log lines">
          <LimitedTextArea
            className="input tb-code"
            rows={8}
            value={props.text}
            limit={MAX_LOG_TEXT}
            what="log"
            onTooLarge={props.onTooLarge}
            onChange={props.onText}
          />
        </Field>
        <div className="tb-figures">
          {figures.map(([label, value]) => (
            <div key={label} className="tb-figure">
              <span className="figure">{value.toLocaleString("en-US")}</span>
              <span className="caption">{label}</span>
            </div>
          ))}
        </div>
      </section>
      <section className="card stack" aria-label="Recent search-bot requests">
        <h2 className="section-title">Recent search-bot requests</h2>
        {props.summary.recentBotLines.length ? (
          <ol className="tb-log-lines">
            {props.summary.recentBotLines.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
          </ol>
        ) : (
          <p className="muted">No search-bot lines yet.</p>
        )}
      </section>
    </div>
  );
}
