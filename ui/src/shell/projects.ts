// The project list and selection the top bar keeps: loading both, taking a
// saved project into the list, copying a project's Google properties into
// the account settings, and the sequence behind a choice in the selector.
import { load_google_properties, save_selected_project } from "../api/projects";
import { update_settings } from "../api/settings";
import { error_text } from "../lib/errors";
import { drop_remote_results, put_result } from "../api/transport/cache";
import { EVENTS } from "../lib/keys";
import { load_projects, load_selected_project, type Project } from "../services/loaders";
import { notify } from "../lib/notices";

export interface ProjectState {
  projects: Project[];
  selected: string;
  loaded: boolean; // the first load has ended
}

export const NO_PROJECTS: ProjectState = { projects: [], selected: "", loaded: false };

// The list and the selection together; the selection counts only while the
// list has it. A failed list leaves it empty.
export async function load_project_state(force = false): Promise<ProjectState> {
  const [projects, selected] = await Promise.all([load_projects(force).catch(() => [] as Project[]), load_selected_project(force).catch(() => "")]);
  const known = projects.some((p) => String(p.id) === selected);
  return { projects, selected: known ? selected : "", loaded: true };
}

// "seo-project-saved": the project replaces the one with its id, or joins
// the end of the list.
export function with_saved_project(projects: Project[], saved: unknown): Project[] {
  if (!saved || typeof saved !== "object" || (saved as Project).id == null) return projects;
  const project = saved as Project;
  const id = String(project.id);
  const at = projects.findIndex((p) => String(p.id) === id);
  if (at < 0) return [...projects, project];
  const next = projects.slice();
  next[at] = project;
  return next;
}

export function handle_project_saved(projects: Project[], saved: unknown): Project[] {
  drop_remote_results("projects");
  return with_saved_project(projects, saved);
}

// The project's Google properties that are set, as a patch of the account
// settings: a project without one stored locally keeps the account's choice
// (made in Settings, or for another project) rather than clearing it.
export function google_properties_patch(properties: { gscProperty?: unknown; ga4Property?: unknown }): Partial<Record<"gscProperty" | "ga4Property", string>> {
  const patch: Partial<Record<"gscProperty" | "ga4Property", string>> = {};
  for (const key of ["gscProperty", "ga4Property"] as const) {
    const value = properties[key];
    if (typeof value === "string" && value.trim()) patch[key] = value;
  }
  return patch;
}

// The project's Google properties (kept by the core) copied into the account
// settings on the gateway. Throws when any step fails; a gateway failure has
// shown its notice already, a core failure gets one here.
export async function copy_google_properties(projectId: string): Promise<void> {
  const properties = await load_google_properties(projectId).catch((error: unknown) => {
    notify(error_text(error), "error");
    throw error;
  });
  await update_settings(google_properties_patch(properties));
}

// A choice in the selector: stored in the core, cached, Google properties
// copied, selected, then announced. After a failed step the selector keeps
// its old value and nothing is announced.
export async function choose_project(projectId: string, select: (projectId: string) => void): Promise<boolean> {
  try {
    await save_selected_project(projectId);
  } catch (error) {
    notify(error_text(error), "error");
    return false;
  }
  put_result("local:selected-project", projectId);
  try {
    await copy_google_properties(projectId);
  } catch {
    return false;
  }
  select(projectId);
  window.dispatchEvent(new CustomEvent(EVENTS.projectChange, { detail: { projectId } }));
  return true;
}

// The two capitals the selector shows beside the project's name.
export function project_mark(name: string | undefined): string {
  const letters = (name ?? "").trim().slice(0, 2).toUpperCase();
  return letters || "—";
}
