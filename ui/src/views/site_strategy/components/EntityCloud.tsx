// The most frequent title and H1 terms, sized by how many pages hold them.
import { count_text } from "../../../lib/text";
import type { Entity } from "../strategy";

export function EntityCloud({ entities }: { entities: Entity[] }) {
  const top = entities[0]?.count ?? 1;
  return (
    <section className="card stack" aria-label="Entity coverage">
      <h2 className="section-title">Entity coverage</h2>
      {entities.length ? (
        <ul className="ss-cloud">
          {entities.map((e) => (
            <li key={e.entity} className="ss-term" style={{ fontSize: `${12 + Math.round((e.count / top) * 8)}px` }} title={count_text(e.count, "page")}>
              {e.entity}
              <span className="caption"> {e.count}</span>
            </li>
          ))}
        </ul>
      ) : (
        <p className="caption">No title or H1 terms in the crawl yet.</p>
      )}
    </section>
  );
}
