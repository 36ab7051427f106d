// Projects: the list, creation, edits and deletion on the gateway; the
// selected project and each project's Google properties and export settings
// in the core.
import type { ProjectExportSettings, ProjectGoogleProperties } from "../records";
import { drop_remote_results } from "../transport/cache";
import { EVENTS } from "../transport/keys";
import { call, gateway, json_body, segment } from "./call";

// A project as the gateway lists it; ids are compared and passed as text.
export interface Project {
  id: number | string;
  name?: string;
  domain?: string;
  [setting: string]: unknown;
}

export interface NewProject {
  name: string;
  domain: string; // a checked site origin
}

export const list_projects = (options: { silent?: boolean } = {}) => gateway<Project[]>("/projects", options);

// Creates the project, forgets the cached list and announces it
// ("pellark-project-saved"), so the selector lists it at once.
export async function create_project(input: NewProject): Promise<Project> {
  const project = await gateway<Project>("/projects", {
    ...json_body("POST", { name: input.name, domain: input.domain, language: "English", market: "Global" }),
    silent: true,
  });
  announce_project_saved(project);
  return project;
}

export const save_project = <P extends Project>(project: P) => gateway<P>(`/projects/${segment(project.id)}`, { ...json_body("PUT", project), silent: true });

// After an edit: the cached list is forgotten and the saved project announced.
export function announce_project_saved(project: Project): void {
  drop_remote_results("projects");
  window.dispatchEvent(new CustomEvent(EVENTS.projectSaved, { detail: { project } }));
}

export const delete_project = (projectId: string) => gateway(`/projects/${segment(projectId)}`, { method: "DELETE", silent: true });
export const delete_project_data = (projectId: string) => call("delete_project_data", { projectId });

export const load_selected_project = () => call("load_selected_project", {});
export const save_selected_project = (projectId: string) => call("save_selected_project", { projectId });

export const load_google_properties = (projectId: string) => call("load_project_google_properties", { projectId });
export const save_google_properties = (projectId: string, properties: ProjectGoogleProperties) =>
  call("save_project_google_properties", { projectId, gscProperty: properties.gscProperty, ga4Property: properties.ga4Property });

export const load_export_settings = (projectId: string) => call("load_project_export_settings", { projectId });
export const save_export_settings = (projectId: string, settings: ProjectExportSettings) =>
  call("save_project_export_settings", { projectId, saveToDirectory: settings.saveToDirectory, directory: settings.directory });
export const choose_export_directory = (current: string | null) => call("choose_export_directory", { current });
