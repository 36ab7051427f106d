// One project of the Projects tab: its logo, name, site, language and market,
// the progress of its Google setup, its dates and its actions.
import { Check, Settings2, Trash2 } from "lucide-react";
import { format_date_time } from "../../../widgets/format";
import type { GoogleSetup } from "../account";
import { logo_letters, type ProjectRecord } from "../projects";

export function ProjectCard(props: {
  project: ProjectRecord;
  setup?: GoogleSetup;
  deleting: boolean;
  onOpenSite: () => void;
  onSettings: () => void;
  onDelete: () => void;
}) {
  const { project, setup } = props;
  const name = project.name ?? "";
  return (
    <li className="card project-card">
      <div className="row project-card-head">
        <span className="project-logo" aria-hidden="true">
          {logo_letters(name)}
        </span>
        <div className="stack tight grow">
          <strong className="truncate">{name}</strong>
          <a
            className="truncate"
            href={project.domain}
            onClick={(event) => {
              event.preventDefault();
              props.onOpenSite();
            }}
          >
            {project.domain}
          </a>
          <span className="caption">
            {project.language ?? ""} · {project.market ?? ""}
          </span>
        </div>
        <button type="button" className="btn ghost icon small" aria-label={`Configure ${name}`} title="Project settings" onClick={props.onSettings}>
          <Settings2 size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="btn ghost icon small"
          aria-label={`Delete ${name}`}
          title="Delete project"
          disabled={props.deleting}
          onClick={props.onDelete}
        >
          <Trash2 size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="stack tight">
        <div className="row spread">
          <span className={setup?.configured ? "google-state ok" : "google-state"}>
            {setup?.configured ? <Check size={14} aria-hidden="true" /> : null}
            {setup?.configured ? "Google configured" : "Google setup"}
          </span>
          <span className="caption num">{setup ? `${setup.completed}/${setup.total}` : "Checking…"}</span>
        </div>
        <div
          className="bar"
          role="progressbar"
          aria-label={`Google setup for ${name}`}
          aria-valuemin={0}
          aria-valuemax={2}
          aria-valuenow={setup?.completed ?? 0}
        >
          <span style={{ width: `${((setup?.completed ?? 0) / 2) * 100}%` }} />
        </div>
        <div className="row">
          <span className={setup?.gsc ? "pill ok" : "pill"}>GSC</span>
          <span className={setup?.ga4 ? "pill ok" : "pill"}>GA4</span>
        </div>
      </div>
      <div className="project-dates caption">
        <span>Created {format_date_time(project.createdAt)}</span>
        <span>Updated {format_date_time(project.updatedAt)}</span>
      </div>
    </li>
  );
}
