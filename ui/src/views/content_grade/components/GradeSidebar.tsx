// The grade with its figures, and the competitor topics covered and missing.
import { count_text } from "../../../lib/text";
import type { Benchmark, Grade } from "../grade";

export function GradeSidebar(props: { grade: Grade; bench: Benchmark | null }) {
  const { grade, bench } = props;
  return (
    <section className="card stack" aria-label="Content grade">
      <div className="stack tight">
        <strong className="figure" data-testid="content-grade">
          {grade.grade}
        </strong>
        <span className="caption">Content grade</span>
      </div>
      <div className="grade-figures">
        <span>{count_text(grade.words, "word")}</span>
        <span>{count_text(grade.headings, "heading")}</span>
        {grade.similarity !== null ? <span>{grade.similarity}% voice match</span> : null}
      </div>
      {bench ? (
        <>
          <span className="caption">
            Benchmark: {count_text(bench.pages, "page")} · {count_text(bench.avgWords, "word")} · {count_text(bench.avgHeadings, "heading")} on average
          </span>
          <div className="stack tight">
            <h3 className="section-title">Missing competitor topics</h3>
            <div className="grade-terms">
              {grade.missing.length ? (
                grade.missing.map((t) => (
                  <span key={t} className="pill warning">
                    {t}
                  </span>
                ))
              ) : (
                <span className="caption">None</span>
              )}
            </div>
          </div>
          <div className="stack tight">
            <h3 className="section-title">Covered topics</h3>
            <div className="grade-terms">
              {grade.covered.length ? (
                grade.covered.map((t) => (
                  <span key={t} className="pill ok">
                    {t}
                  </span>
                ))
              ) : (
                <span className="caption">None</span>
              )}
            </div>
          </div>
        </>
      ) : null}
    </section>
  );
}
