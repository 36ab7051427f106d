// The questions tab: People also ask from the SERP, and the keyword grouping
// tool over pasted keywords.
import { useMemo, useState } from "react";
import { LimitedTextArea, MAX_KEYWORD_TEXT } from "../../../widgets/LimitedTextArea";
import { group_keywords, type SerpReply } from "../research";

export function Questions(props: { serp: SerpReply | null }) {
  const [text, setText] = useState("");
  const groups = useMemo(() => group_keywords(text), [text]);
  const questions = props.serp?.peopleAlsoAsk ?? [];
  return (
    <div className="research-two">
      <section className="card stack" aria-label="People also ask">
        <h2 className="section-title">People also ask</h2>
        {questions.length === 0 ? <p className="caption">Run a SERP search to see related questions.</p> : null}
        <ul className="research-questions">
          {questions.map((q, i) => (
            <li key={`${q.question}|${i}`} className="stack tight">
              <strong>{q.question}</strong>
              <span className="caption">{q.snippet}</span>
            </li>
          ))}
        </ul>
      </section>
      <section className="card stack" aria-label="Keyword grouping">
        <h2 className="section-title">Keyword grouping</h2>
        <label className="field">
          <span>Keywords (one per line, or separated by commas or semicolons)</span>
          <LimitedTextArea
            className="input research-textarea"
            rows={6}
            value={text}
            onChange={setText}
            limit={MAX_KEYWORD_TEXT}
            what="keyword list"
            spellCheck
          />
        </label>
        <ul className="research-groups">
          {groups.map((g) => (
            <li key={g.name} className="stack tight">
              <strong>
                {g.name} <span className="caption">({g.keywords.length})</span>
              </strong>
              <span className="caption">{g.keywords.join(", ")}</span>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
