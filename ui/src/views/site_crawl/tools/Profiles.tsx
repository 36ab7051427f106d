// Saved login profiles (in the keyring) and saved crawl configurations; their
// state lives in use_profiles.
import type { FormProps } from "../form_props";
import { SavedPicker } from "./SavedPicker";
import { useConfigProfiles, useLoginProfiles } from "./use_profiles";

export function LoginProfiles({ form, setForm, report }: FormProps) {
  const profiles = useLoginProfiles(form, setForm, report);
  return (
    <div className="sc-tool wide" role="group" aria-label="Login profiles">
      <SavedPicker
        label="Saved authentication profile"
        placeholder="Select a Keychain profile"
        value={profiles.selected}
        options={profiles.options}
        onChange={profiles.choose}
        deleteLabel="Delete saved profile"
        onDelete={profiles.remove}
        nameLabel="Profile name"
        name={profiles.name}
        setName={profiles.setName}
        saveLabel="Save securely"
        onSave={profiles.save}
        busy={profiles.busy}
      />
      <p className="caption">Credentials and cookies are stored in macOS Keychain; SQLite keeps only the profile name and login URL.</p>
    </div>
  );
}

export function ConfigProfiles({ form, setForm, report }: FormProps) {
  const profiles = useConfigProfiles(form, setForm, report);
  return (
    <div className="sc-tool wide">
      <SavedPicker
        label="Crawl configuration profiles"
        placeholder="Select a configuration profile"
        value={profiles.selected}
        options={profiles.options}
        onChange={profiles.choose}
        deleteLabel="Delete configuration profile"
        onDelete={profiles.remove}
        nameLabel="Configuration name"
        name={profiles.name}
        setName={profiles.setName}
        saveLabel="Archive current configuration"
        onSave={profiles.save}
        busy={profiles.busy}
      />
    </div>
  );
}
