// Projects: the list, creation, edits and deletion on the gateway (projects
// decoded here: name and domain as text, "" when missing, the project's other
// settings kept as sent); the selected project and each project's Google
// properties and export settings in the core.
import type { ProjectExportSettings, ProjectGoogleProperties } from "../records";
import { drop_remote_results } from "./transport/cache";
import { EVENTS } from "../lib/keys";
import { NOTIFY, QUIET, call, gateway, json_body, segment, type Notice } from "./call";
import { id as read_id, list, record, str } from "../lib/read";

// A project as the gateway lists it; ids are compared and passed as text.
export interface Project {
  id: number | string;
  name?: string;
  domain?: string;
  [setting: string]: unknown;
}

// A project as the gateway answers it.
export interface ProjectRecord extends Project {
  name: string;
  domain: string;
  language?: string;
  market?: string;
  createdAt?: string;
  updatedAt?: string;
}

export function read_project(value: unknown): ProjectRecord | undefined {
  const r = record(value);
  const id = read_id(r?.id);
  if (!r || id === undefined) return undefined;
  const project: ProjectRecord = { ...r, id, name: str(r.name), domain: str(r.domain) };
  for (const field of ["language", "market", "createdAt", "updatedAt"] as const) {
    if (field in r) project[field] = str(r[field], undefined);
  }
  return project;
}

// An answer that is no project is a failure.
const one_project = (value: unknown): ProjectRecord => {
  const project = read_project(value);
  if (!project) throw new Error("The gateway did not answer a project.");
  return project;
};

export interface NewProject {
  name: string;
  domain: string; // a checked site origin
}

export const list_projects = async (notice: Notice = NOTIFY): Promise<ProjectRecord[]> => list(await gateway<unknown>("/projects", notice), read_project);

// Creates the project, forgets the cached list and announces it
// ("pellark-project-saved"), so the selector lists it at once.
export async function create_project(input: NewProject, notice: Notice = QUIET): Promise<ProjectRecord> {
  const project = one_project(
    await gateway<unknown>("/projects", { ...notice, ...json_body("POST", { name: input.name, domain: input.domain, language: "English", market: "Global" }) }),
  );
  announce_project_saved(project);
  return project;
}

export const save_project = async (project: Project, notice: Notice = QUIET): Promise<ProjectRecord> =>
  one_project(await gateway<unknown>(`/projects/${segment(project.id)}`, { ...notice, ...json_body("PUT", project) }));

// After an edit: the cached list is forgotten and the saved project announced.
export function announce_project_saved(project: Project): void {
  drop_remote_results("projects");
  window.dispatchEvent(new CustomEvent(EVENTS.projectSaved, { detail: { project } }));
}

export const delete_project = (projectId: string, notice: Notice = QUIET) =>
  gateway<unknown>(`/projects/${segment(projectId)}`, { ...notice, method: "DELETE" });
export const delete_project_data = (projectId: string) => call("delete_project_data", { projectId });

export const load_selected_project = () => call("load_selected_project", {});
export const save_selected_project = (projectId: string) => call("save_selected_project", { projectId });

export const load_google_properties = (projectId: string) => call("load_project_google_properties", { projectId });
export const save_google_properties = (projectId: string, properties: ProjectGoogleProperties) =>
  call("save_project_google_properties", { projectId, gscProperty: properties.gscProperty, ga4Property: properties.ga4Property });

export const load_export_settings = (projectId: string) => call("load_project_export_settings", { projectId });
export const save_export_settings = (projectId: string, settings: ProjectExportSettings) =>
  call("save_project_export_settings", { projectId, saveToDirectory: settings.saveToDirectory, directory: settings.directory });
export const choose_export_directory = (current: string) => call("choose_export_directory", { current });
