// The saved login profiles (secrets in the keyring) and the saved crawl
// configurations of the project on show: choosing one fills the form, saving
// stores the form under a new name, deleting removes the chosen one.
import { useState, type Dispatch, type SetStateAction } from "react";
import {
  delete_auth_profile,
  delete_config_profile,
  list_auth_profiles,
  list_config_profiles,
  load_auth_profile,
  save_auth_profile,
  save_config_profile,
} from "../../../api/crawl_tools";
import { useBusy } from "../../../hooks";
import type { AuthProfileSummary, CrawlConfigProfile } from "../../../records";
import type { SelectOption } from "../../../widgets/Select";
import { useSiteCrawl } from "../context";
import { profile_config_json, type CrawlForm } from "../../../analysis/crawl_form";
import { auth_profile_input, auth_profile_options, config_profile_options, login_profile_fields, restore_chosen_profile } from "../settings_tools";
import { useProjectList } from "./use_project_list";

export interface SavedProfiles {
  options: SelectOption[];
  selected: string;
  name: string;
  setName: (name: string) => void;
  busy: boolean;
  choose: (value: string) => void;
  save: () => void;
  remove: () => void;
}

type SetForm = Dispatch<SetStateAction<CrawlForm>>;

export function useLoginProfiles(form: CrawlForm, setForm: SetForm, report: (error: unknown) => void): SavedProfiles {
  const { state } = useSiteCrawl();
  const projectId = state.projectId;
  const profiles = useProjectList<AuthProfileSummary>(list_auth_profiles, report);
  const [selected, setSelected] = useState("");
  const [name, setName] = useState("");
  const [busy, run] = useBusy(report);
  const choose = (value: string) =>
    void run(async () => {
      setSelected(value);
      const profile = await load_auth_profile(projectId, value);
      setForm((f) => ({ ...f, ...login_profile_fields(profile) }));
    });
  const save = () =>
    void run(async () => {
      const profile = auth_profile_input(projectId, name, form);
      await save_auth_profile(profile);
      setSelected(profile.name);
      setName("");
      await profiles.reload();
    });
  const remove = () =>
    void run(async () => {
      await delete_auth_profile(projectId, selected);
      setSelected("");
      await profiles.reload();
    });
  return { options: auth_profile_options(profiles.list), selected, name, setName, busy, choose, save, remove };
}

export function useConfigProfiles(form: CrawlForm, setForm: SetForm, report: (error: unknown) => void): SavedProfiles {
  const { state, update } = useSiteCrawl();
  const projectId = state.projectId;
  const profiles = useProjectList<CrawlConfigProfile>(list_config_profiles, report);
  const [selected, setSelected] = useState("");
  const [name, setName] = useState("");
  const [busy, run] = useBusy(report);
  const choose = (value: string) => {
    setSelected(value);
    const restored = restore_chosen_profile(form, profiles.list, value);
    if (!restored) return;
    if ("error" in restored) return report(restored.error);
    setForm(restored.form);
    if (restored.renderMode) update({ renderMode: restored.renderMode });
  };
  const save = () =>
    void run(async () => {
      await save_config_profile(projectId, name.trim(), profile_config_json(form, state.renderMode));
      await profiles.reload();
      // The archive is listed but not chosen, so choosing it later restores it.
      setSelected("");
      setName("");
    });
  const remove = () =>
    void run(async () => {
      await delete_config_profile(projectId, Number(selected));
      setSelected("");
      await profiles.reload();
    });
  return { options: config_profile_options(profiles.list), selected, name, setName, busy, choose, save, remove };
}
