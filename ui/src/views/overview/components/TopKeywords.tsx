// The dashboard's TopKeywords (one card of the Overview).
import { count_text } from "../../../lib/text";
import { format_number } from "../health";
import { type SearchEvidence } from "../load";
import { keywords as group_keywords, type Period } from "../search_console";

import { open_research } from "../links";

export function TopKeywords({ search, period, open }: { search: SearchEvidence; period: Period; open: (id: string) => void }) {
  const list = group_keywords(search.keywords, search.previousKeywords).slice(0, 5);
  return (
    <section className="card ov-keywords" aria-label="Top keywords">
      <div className="row spread">
        <h2 className="section-title">Top keywords</h2>
        <button type="button" className="btn ghost small" onClick={() => open_research(open)}>
          View all
        </button>
      </div>
      {list.length === 0 ? (
        <p className="muted">No query evidence available.</p>
      ) : (
        <table className="table ov-kw-table">
          <thead>
            <tr>
              <th>Keyword</th>
              <th className="num">Position</th>
              <th className="num">Change</th>
              <th className="num">Impressions</th>
              <th className="num">CTR</th>
            </tr>
          </thead>
          <tbody>
            {list.map((k) => (
              <tr key={k.query}>
                <td>
                  <button type="button" className="ov-link" onClick={() => open_research(open, { query: k.query })}>
                    {k.query}
                  </button>
                </td>
                <td className="num">{k.position.toFixed(1)}</td>
                <td className={`num ${k.change === "New" ? "" : k.change >= 0 ? "ov-up" : "ov-down"}`}>
                  {k.change === "New" ? "New" : `${k.change >= 0 ? "+" : ""}${k.change.toFixed(1)}`}
                </td>
                <td className="num">{format_number(k.impressions)}</td>
                <td className="num">{k.ctr.toFixed(1)}%</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <p className="caption">Compared with the preceding {count_text(period, "day")}. Search volume is not provided by Search Console.</p>
    </section>
  );
}
