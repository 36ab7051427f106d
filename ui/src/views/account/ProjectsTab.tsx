// The Projects tab: the account's sites as cards, adding one, its settings
// (export folder and Google properties) and deleting it with its local data.
import { FolderOpen, Plus } from "lucide-react";
import { StatePanel } from "../../design/components";
import { AddProjectDialog } from "./components/AddProjectDialog";
import { ConfirmDeleteProject, DeletingProject } from "./components/DeleteProject";
import { ProjectCard } from "./components/ProjectCard";
import { ProjectSettingsDialog } from "./components/ProjectSettingsDialog";
import { useProjectsTab } from "./use_projects_tab";

export function ProjectsTab() {
  const t = useProjectsTab();
  const { projects, confirmDelete } = t;

  return (
    <div className="stack">
      <div className="row spread">
        <div className="stack tight">
          <h2 className="section-title">Projects</h2>
          <p className="muted">Manage the websites available in your SEO workspace.</p>
        </div>
        <button type="button" className="btn primary" onClick={() => t.setAdding(true)}>
          <Plus size={16} aria-hidden="true" />
          Add project
        </button>
      </div>
      {t.error ? (
        <section className="card">
          <StatePanel icon={<FolderOpen size={22} />} title="Projects could not be loaded">
            {t.error}
          </StatePanel>
        </section>
      ) : projects === null ? (
        <p className="muted">Loading projects…</p>
      ) : projects.length === 0 ? (
        <section className="card">
          <StatePanel
            icon={<FolderOpen size={22} />}
            title="No projects yet"
            action={
              <button type="button" className="btn primary" onClick={() => t.setAdding(true)}>
                Add project
              </button>
            }
          >
            Add the website you want to crawl and review.
          </StatePanel>
        </section>
      ) : (
        <ul className="project-grid" aria-label="Projects">
          {projects.map((project) => (
            <ProjectCard
              key={String(project.id)}
              project={project}
              setup={t.setups[String(project.id)]}
              deleting={t.deleting !== null}
              onOpenSite={() => t.open_site(project)}
              onSettings={() => void t.open_settings(project)}
              onDelete={() => t.setConfirmDelete(project)}
            />
          ))}
        </ul>
      )}
      {t.adding ? <AddProjectDialog projects={projects ?? []} create={t.create} onClose={() => t.setAdding(false)} onCreated={t.created} /> : null}
      {t.editing ? <ProjectSettingsDialog {...t.editing} onClose={() => t.setEditing(null)} onSaved={t.saved} /> : null}
      {confirmDelete ? (
        <ConfirmDeleteProject project={confirmDelete} onCancel={() => t.setConfirmDelete(null)} onDelete={() => void t.delete_project(confirmDelete)} />
      ) : null}
      {t.deleting ? <DeletingProject /> : null}
    </div>
  );
}
