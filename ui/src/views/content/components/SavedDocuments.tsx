// The saved versions: open one, or send it to the CMS as a draft.
import { format_date_time } from "../../../widgets/format";

export interface SavedDocument {
  id: number | string;
  title: string;
  stage: string;
  version: number;
  updatedAt: string;
  status?: string;
}

export function SavedDocuments<D extends SavedDocument>(props: { docs: D[]; busy: boolean; onOpen: (doc: D) => void; onPublish: (doc: D) => void }) {
  return (
    <section className="card stack" aria-label="Saved versions">
      <h2 className="section-title">Saved versions</h2>
      {props.docs.length === 0 ? <p className="caption">Saved drafts appear here.</p> : null}
      <ul className="content-docs">
        {props.docs.map((doc) => (
          <li key={doc.id} className="row">
            <div className="stack tight grow">
              <strong className="truncate">
                {doc.title} · v{doc.version}
              </strong>
              <span className="caption">
                {doc.stage} · {format_date_time(doc.updatedAt)}
                {doc.status === "cms-draft" ? " · CMS draft" : ""}
              </span>
            </div>
            <button type="button" className="btn ghost small" aria-label={`Open ${doc.title} v${doc.version}`} onClick={() => props.onOpen(doc)}>
              Open
            </button>
            <button
              type="button"
              className="btn secondary small"
              aria-label={`CMS draft ${doc.title} v${doc.version}`}
              disabled={props.busy}
              onClick={() => props.onPublish(doc)}
            >
              CMS draft
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
