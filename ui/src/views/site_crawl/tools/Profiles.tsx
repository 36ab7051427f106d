// Saved login profiles (in the keyring) and saved crawl configurations.
import { useState } from "react";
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
import type { AuthProfileInput, AuthProfileSummary, CrawlConfigProfile } from "../../../records";
import { format_date_time } from "../../../widgets/format";
import { useSiteCrawl } from "../context";
import { login_fields_text, parse_login_fields, profile_config_json, restore_profile } from "../crawl_form";
import type { FormProps } from "../CrawlSettings";
import { SavedPicker } from "./SavedPicker";
import { useProjectList } from "./use_project_list";

export function LoginProfiles({ form, setForm, report }: FormProps) {
  const { state } = useSiteCrawl();
  const [profiles, reload] = useProjectList<AuthProfileSummary>(list_auth_profiles, report);
  const [selected, setSelected] = useState("");
  const [name, setName] = useState("");
  const [busy, run] = useBusy(report);
  const choose = (value: string) =>
    run(async () => {
      setSelected(value);
      const profile = await load_auth_profile(state.projectId, value);
      setForm((f) => ({ ...f, loginUrl: profile.loginUrl ?? "", cookies: profile.cookies ?? "", loginFields: login_fields_text(profile.loginFields) }));
    });
  const save = () =>
    run(async () => {
      const trimmed = name.trim();
      const profile: AuthProfileInput = {
        projectId: state.projectId,
        name: trimmed,
        loginUrl: form.loginUrl,
        loginFields: parse_login_fields(form.loginFields),
        cookies: form.cookies,
      };
      await save_auth_profile(profile);
      setSelected(trimmed);
      setName("");
      await reload();
    });
  const remove = () =>
    run(async () => {
      await delete_auth_profile(state.projectId, selected);
      setSelected("");
      await reload();
    });
  const options = profiles.map((p) => ({ value: p.name, label: p.name, description: p.loginUrl || "Cookie session" }));
  return (
    <div className="sc-tool wide" role="group" aria-label="Login profiles">
      <SavedPicker
        label="Saved authentication profile"
        placeholder="Select a Keychain profile"
        value={selected}
        options={options}
        onChange={(value) => void choose(value)}
        deleteLabel="Delete saved profile"
        onDelete={() => void remove()}
        nameLabel="Profile name"
        name={name}
        setName={setName}
        saveLabel="Save securely"
        onSave={() => void save()}
        busy={busy}
      />
      <p className="caption">Credentials and cookies are stored in macOS Keychain; SQLite keeps only the profile name and login URL.</p>
    </div>
  );
}

export function ConfigProfiles({ form, setForm, report }: FormProps) {
  const { state, update } = useSiteCrawl();
  const [profiles, reload] = useProjectList<CrawlConfigProfile>(list_config_profiles, report);
  const [selected, setSelected] = useState("");
  const [name, setName] = useState("");
  const [busy, run] = useBusy(report);
  const choose = (value: string) => {
    setSelected(value);
    const profile = profiles.find((p) => String(p.id) === value);
    if (!profile) return;
    try {
      const restored = restore_profile(form, profile.configJson);
      setForm(restored.form);
      if (restored.renderMode) update({ renderMode: restored.renderMode });
    } catch (error) {
      report(`Could not load crawl profile: ${error instanceof Error ? error.message : String(error)}`);
    }
  };
  const archive = () =>
    run(async () => {
      await save_config_profile(state.projectId, name.trim(), profile_config_json(form, state.renderMode));
      await reload();
      // The archive is listed but not chosen, so choosing it later restores it.
      setSelected("");
      setName("");
    });
  const remove = () =>
    run(async () => {
      await delete_config_profile(state.projectId, Number(selected));
      setSelected("");
      await reload();
    });
  const options = profiles.map((p) => ({ value: String(p.id), label: p.name, description: format_date_time(p.updatedAt) }));
  return (
    <div className="sc-tool wide">
      <SavedPicker
        label="Crawl configuration profiles"
        placeholder="Select a configuration profile"
        value={selected}
        options={options}
        onChange={choose}
        deleteLabel="Delete configuration profile"
        onDelete={() => void remove()}
        nameLabel="Configuration name"
        name={name}
        setName={setName}
        saveLabel="Archive current configuration"
        onSave={() => void archive()}
        busy={busy}
      />
    </div>
  );
}
