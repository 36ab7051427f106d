// useProjectSettings: the project settings dialog's form (the project, its
// export destination and Google properties), the property lists of the
// connected Google services, the folder picker and the save.
import { useState } from "react";
import { load_property_list } from "../../api/google";
import { announce_project_saved, choose_export_directory, save_export_settings, save_google_properties, save_project } from "../../api/projects";
import type { GoogleService } from "../../analysis/google";
import { validate_site_url } from "../../analysis/site_url";
import { NO_FOLDER_DIALOG, host_has_dialogs } from "../../config";
import { useAsync } from "../../hooks";
import { error_text } from "../../lib/errors";
import type { ProjectGoogleProperties } from "../../records";
import type { SelectOption } from "../../widgets/Select";
import { settings_missing, type ProjectRecord } from "./projects";
import type { ProjectSettingsInput } from "./use_projects_tab";

type PropertyLists = Record<GoogleService, { options: SelectOption[] | null; error: string }>;
const SERVICES = ["gsc", "ga4"] as const;

// The property list of each connected service; a failed list is empty with
// its error.
async function load_lists(status: ProjectSettingsInput["status"]): Promise<PropertyLists> {
  const one = async (service: GoogleService) => {
    if (!status[service]?.connected) return { options: null, error: "" };
    try {
      return { options: await load_property_list(service, true), error: "" };
    } catch (failure) {
      return { options: [], error: error_text(failure, "Could not load Google properties") };
    }
  };
  const [gsc, ga4] = await Promise.all(SERVICES.map(one));
  return { gsc, ga4 };
}

export function useProjectSettings(props: ProjectSettingsInput & { onSaved: (project: ProjectRecord, google: ProjectGoogleProperties) => void }) {
  const { status } = props;
  const [project, setProject] = useState(props.project);
  const [exports, setExports] = useState(props.exports);
  const [google, setGoogle] = useState(props.google);
  const lists = useAsync(() => load_lists(status), [status]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  // Shown under the website URL itself, not at the foot of the form.
  const [urlError, setUrlError] = useState("");

  const set = (key: keyof ProjectRecord, value: string) => setProject((p) => ({ ...p, [key]: value }));

  const choose_folder = async () => {
    try {
      const picked = await choose_export_directory(exports.directory);
      if (picked != null) setExports((e) => ({ ...e, directory: picked }));
      else if (!host_has_dialogs()) setError(NO_FOLDER_DIALOG);
    } catch (failure) {
      setError(error_text(failure, "Could not open the folder picker"));
    }
  };

  const save = async () => {
    const check = validate_site_url(project.domain ?? "");
    if (!check.ok) {
      setUrlError(check.error);
      return;
    }
    setBusy(true);
    setError("");
    setUrlError("");
    const projectId = String(project.id);
    try {
      const saved = await save_project({ ...project, domain: check.origin });
      await save_export_settings(projectId, exports);
      await save_google_properties(projectId, google);
      announce_project_saved(saved);
      props.onSaved(saved, google);
    } catch (failure) {
      setError(error_text(failure, "Could not save project settings"));
      setBusy(false);
    }
  };

  return {
    project,
    set,
    exports,
    setExports,
    google,
    setGoogle,
    // null while the lists load (and for a service that is not connected).
    options: (service: GoogleService) => lists.data?.[service].options ?? null,
    optionError: (service: GoogleService) => lists.data?.[service].error ?? "",
    busy,
    error,
    urlError,
    setUrlError,
    missing: settings_missing(project, exports),
    // A host without dialogs takes the folder as typed; the core checks it
    // (an absolute path) and creates it when the project is saved.
    typedFolder: !host_has_dialogs(),
    choose_folder,
    save,
  };
}
