// Deleting a project: the confirmation naming what goes, and the blocking
// notice while it is removed.
import { Modal } from "../../../widgets/Modal";
import type { ProjectRecord } from "../projects";

export function ConfirmDeleteProject(props: { project: ProjectRecord; onCancel: () => void; onDelete: () => void }) {
  return (
    <Modal
      title="Delete project?"
      onClose={props.onCancel}
      footer={
        <>
          <button type="button" className="btn secondary" onClick={props.onCancel}>
            Cancel
          </button>
          <button type="button" className="btn danger" onClick={props.onDelete}>
            Delete permanently
          </button>
        </>
      }
    >
      <div className="stack">
        <div className="stack tight">
          <strong>{props.project.name}</strong>
          <span className="muted">{props.project.domain}</span>
        </div>
        <p className="form-warning">
          This permanently removes reports, crawls, monitoring, Lighthouse data and all related local and server data. This action cannot be undone.
        </p>
      </div>
    </Modal>
  );
}

export function DeletingProject() {
  return (
    <div className="blocking-overlay" role="alertdialog" aria-modal="true" aria-label="Deleting project" aria-busy="true">
      <div className="card stack blocking-box">
        <span className="spinner" aria-hidden="true" />
        <strong className="section-title">Deleting project</strong>
        <p className="muted">Removing crawls, reports, monitoring, Lighthouse results and all related local and server data…</p>
      </div>
    </div>
  );
}
