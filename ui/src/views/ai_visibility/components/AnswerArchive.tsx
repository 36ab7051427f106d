// The archived answers, newest as the gateway lists them; answers and
// citations are outside text, and citations open in the system browser.
import { count_text } from "../../../lib/text";
import { format_date_time } from "../../../widgets/format";
import { citation_address, engine_label, sentiment_text, verdict, type Result } from "../visibility";

export function AnswerArchive(props: { results: Result[]; onOpen: (url: string) => void }) {
  return (
    <section className="card stack" aria-label="Latest provider responses">
      <h2 className="section-title">Latest provider responses</h2>
      {props.results.length ? (
        <div className="av-archive">
          {props.results.map((r) => (
            <details key={r.id} className="av-answer">
              <summary className="row wrap">
                <strong>{engine_label(r.engine)}</strong>
                <span className={`pill ${r.error ? "critical" : r.mentioned ? "ok" : ""}`}>{verdict(r)}</span>
                <span className="caption">{sentiment_text(r)}</span>
                <span className="caption">{count_text(r.citations.length, "citation")}</span>
                <span className="grow" />
                <span className="caption">{format_date_time(r.createdAt)}</span>
              </summary>
              {r.error ? (
                <p className="form-error">{r.error}</p>
              ) : (
                <div className="stack tight av-body">
                  <p className="av-text">{r.answer}</p>
                  {r.citations.length ? (
                    <ul className="av-citations">
                      {r.citations.map((c, i) => {
                        const address = citation_address(c);
                        return (
                          <li key={`${i}-${c}`}>
                            {address ? (
                              <button type="button" className="btn ghost small av-link" onClick={() => props.onOpen(address)}>
                                {c}
                              </button>
                            ) : (
                              <span className="caption">{c}</span>
                            )}
                          </li>
                        );
                      })}
                    </ul>
                  ) : null}
                </div>
              )}
            </details>
          ))}
        </div>
      ) : (
        <p className="caption">No answers archived yet.</p>
      )}
    </section>
  );
}
