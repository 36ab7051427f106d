// The Projects tab's rules: a project as the tab shows it, its logo letters,
// whether its settings may be saved, and a property list that keeps the
// stored property selectable.
import type { SelectOption } from "../../widgets/Select";
import type { ProjectExportSettings } from "../../records";
import type { ProjectRecord } from "../../api/projects";

export type { ProjectRecord };

export function logo_letters(name: string): string {
  return name.trim().slice(0, 2).toUpperCase();
}

// Every field is required, and a folder when exports are saved to one.
export function settings_missing(project: Pick<ProjectRecord, "name" | "domain" | "language" | "market">, exports: ProjectExportSettings): boolean {
  return (
    !project.name?.trim() ||
    !project.domain?.trim() ||
    !project.language?.trim() ||
    !project.market?.trim() ||
    (exports.saveToDirectory && !exports.directory.trim())
  );
}

// A stored property the account no longer lists stays selectable (first).
export function with_stored_option(list: SelectOption[] | null, stored: string): SelectOption[] | null {
  return list && stored && !list.some((o) => o.value === stored) ? [{ value: stored, label: stored }, ...list] : list;
}
