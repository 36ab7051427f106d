// useProjectsTab: the account's projects with each one's Google setup, and
// the tab's actions: add, open the settings, delete with the local data.
import { useCallback, useState } from "react";
import { load_google_status } from "../../api/google";
import {
  create_project,
  delete_project as delete_gateway_project,
  delete_project_data,
  load_export_settings,
  load_google_properties,
  load_selected_project,
  save_selected_project,
} from "../../api/projects";
import { open_url } from "../../api/system";
import type { GoogleStatus } from "../../analysis/google";
import { useAsync } from "../../hooks";
import { error_text } from "../../lib/errors";
import type { ProjectExportSettings, ProjectGoogleProperties } from "../../records";
import { drop_remote_results } from "../../api/transport/cache";
import { EVENTS } from "../../lib/keys";
import { load_projects } from "../../services/loaders";
import { notify } from "../../lib/notices";
import { google_setup, next_selected_project, remove_project_local_data, type GoogleSetup } from "./account";
import type { ProjectRecord } from "./projects";

export interface ProjectSettingsInput {
  project: ProjectRecord;
  exports: ProjectExportSettings;
  google: ProjectGoogleProperties;
  status: GoogleStatus;
}

const send = (name: string, detail: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }));

async function load_setup(projectId: string): Promise<GoogleSetup> {
  try {
    return google_setup(await load_google_properties(projectId));
  } catch {
    return google_setup(null);
  }
}

export function useProjectsTab() {
  const [setups, setSetups] = useState<Record<string, GoogleSetup>>({});
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<ProjectSettingsInput | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<ProjectRecord | null>(null);
  const [deleting, setDeleting] = useState<ProjectRecord | null>(null);

  const refresh_setup = useCallback((id: string) => {
    void load_setup(id).then((setup) => setSetups((all) => ({ ...all, [id]: setup })));
  }, []);

  const listed = useAsync(() => load_projects(true).then((list) => (Array.isArray(list) ? list : []) as ProjectRecord[]), [], {
    onData: (rows) => {
      for (const project of rows) refresh_setup(String(project.id));
    },
  });
  const projects = listed.data ?? null;
  const error = listed.error === undefined ? "" : error_text(listed.error, "Could not load projects");
  const setProjects = listed.set;

  const open_settings = async (project: ProjectRecord) => {
    const projectId = String(project.id);
    try {
      const [exports, google, status] = await Promise.all([load_export_settings(projectId), load_google_properties(projectId), load_google_status()]);
      setEditing({ project: { ...project }, exports, google, status });
    } catch (failure) {
      notify(error_text(failure, "Could not open project settings"), "warning");
    }
  };

  const open_site = (project: ProjectRecord) => {
    open_url(project.domain).catch((failure) => notify(error_text(failure, "Could not open the site"), "warning"));
  };

  const create = (input: { name: string; domain: string }) => create_project(input) as Promise<ProjectRecord>;

  const created = (project: ProjectRecord) => {
    setProjects((list) => [...(list ?? []), project]);
    refresh_setup(String(project.id));
    setAdding(false);
  };

  const saved = (project: ProjectRecord, google: ProjectGoogleProperties) => {
    setProjects((list) => (list ?? []).map((p) => (String(p.id) === String(project.id) ? project : p)));
    setSetups((all) => ({ ...all, [String(project.id)]: google_setup(google) }));
    setEditing(null);
  };

  const delete_project = async (project: ProjectRecord) => {
    if (deleting) return;
    setConfirmDelete(null);
    setDeleting(project);
    const projectId = String(project.id);
    try {
      await delete_gateway_project(projectId);
    } catch (failure) {
      notify(error_text(failure, "Could not delete project"), "warning");
      setDeleting(null);
      return;
    }
    let cleanupError = "";
    try {
      await delete_project_data(projectId);
    } catch (failure) {
      cleanupError = error_text(failure, "unknown error");
    }
    remove_project_local_data(projectId);
    const remaining = (projects ?? []).filter((p) => String(p.id) !== projectId);
    const stored = await load_selected_project().catch(() => "");
    const nextProjectId = next_selected_project(stored ? String(stored) : "", projectId, remaining);
    await save_selected_project(nextProjectId).catch(() => undefined);
    drop_remote_results("projects");
    setProjects(remaining);
    setDeleting(null);
    send(EVENTS.projectDeleted, { projectId, nextProjectId });
    send(EVENTS.projectChange, { projectId: nextProjectId });
    if (cleanupError) notify(`Project was deleted, but some local data could not be removed: ${cleanupError}`, "warning");
  };

  return {
    projects,
    error,
    setups,
    adding,
    setAdding,
    editing,
    setEditing,
    confirmDelete,
    setConfirmDelete,
    deleting,
    open_settings,
    open_site,
    create,
    created,
    saved,
    delete_project,
  };
}
