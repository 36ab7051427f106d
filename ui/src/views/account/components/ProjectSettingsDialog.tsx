// A project's settings: name, site, language and market, where its exports
// go, and the Google properties of the shared Google account.
import type { GoogleService } from "../../../analysis/google";
import type { ProjectGoogleProperties } from "../../../records";
import { Field, FormError } from "../../../widgets/Field";
import { format_date_time } from "../../../widgets/format";
import { Modal } from "../../../widgets/Modal";
import { Select } from "../../../widgets/Select";
import { Switch } from "../../../widgets/Switch";
import { logo_letters, with_stored_option, type ProjectRecord } from "../projects";
import { useProjectSettings } from "../use_project_settings";
import type { ProjectSettingsInput } from "../use_projects_tab";

const SERVICE_LABELS: Record<GoogleService, string> = { gsc: "Google Search Console", ga4: "Google Analytics 4" };

export function ProjectSettingsDialog(
  props: ProjectSettingsInput & { onClose: () => void; onSaved: (project: ProjectRecord, google: ProjectGoogleProperties) => void },
) {
  const { status } = props;
  const s = useProjectSettings(props);
  const { project, exports, google } = s;

  return (
    <Modal
      title={`${props.project.name} settings`}
      wide
      onClose={props.onClose}
      footer={
        <>
          <button type="button" className="btn secondary" onClick={props.onClose}>
            Cancel
          </button>
          <button type="button" className="btn primary" disabled={s.busy || s.missing} onClick={() => void s.save()}>
            {s.busy ? "Saving…" : "Save project settings"}
          </button>
        </>
      }
    >
      <div className="settings-dialog">
        <div className="stack">
          <div className="row">
            <span className="project-logo" aria-hidden="true">
              {logo_letters(project.name ?? "")}
            </span>
            <div className="stack tight">
              <strong>{project.name}</strong>
              <span className="caption">Created {format_date_time(project.createdAt)}</span>
              <span className="caption">Updated {format_date_time(project.updatedAt)}</span>
            </div>
          </div>
          <Field label="Project name">
            <input className="input" required value={project.name ?? ""} onChange={(e) => s.set("name", e.target.value)} />
          </Field>
          <Field label="Website URL" error={s.urlError}>
            <input
              className="input"
              required
              value={project.domain ?? ""}
              onChange={(e) => {
                s.set("domain", e.target.value.toLowerCase());
                s.setUrlError("");
              }}
            />
          </Field>
          <div className="field-row">
            <Field label="Language">
              <input className="input" required value={project.language ?? ""} onChange={(e) => s.set("language", e.target.value)} />
            </Field>
            <Field label="Market">
              <input className="input" required value={project.market ?? ""} onChange={(e) => s.set("market", e.target.value)} />
            </Field>
          </div>
          <section className="stack tight subsection" aria-label="Exports">
            <h3 className="kicker">Exports</h3>
            <div className="row spread">
              <div className="stack tight">
                <strong>Save exports directly to a folder</strong>
                <span className="caption">
                  Off downloads files through the application. On saves every CSV, XLS, JSON or HTML export in the selected folder.
                </span>
              </div>
              <div className="row">
                <Switch
                  checked={exports.saveToDirectory}
                  label="Save exports directly to a folder"
                  onChange={(on) => s.setExports((e) => ({ ...e, saveToDirectory: on }))}
                />
                <span className="caption">{exports.saveToDirectory ? "Yes" : "No"}</span>
              </div>
            </div>
            {exports.saveToDirectory && s.typedFolder ? (
              <Field
                label="Export directory"
                hint="The folder's absolute path on the computer running Pellark; it is created when you save. This location is stored only for this project."
              >
                <input
                  className="input grow"
                  required
                  spellCheck={false}
                  placeholder="/home/you/exports"
                  value={exports.directory}
                  aria-label="Export directory"
                  onChange={(e) => s.setExports((x) => ({ ...x, directory: e.target.value }))}
                />
              </Field>
            ) : exports.saveToDirectory ? (
              <Field label="Export directory" hint="System folder picker. This location is stored only for this project.">
                <div className="row">
                  <input className="input grow" readOnly required placeholder="Choose a folder" value={exports.directory} aria-label="Export directory" />
                  <button type="button" className="btn secondary" onClick={() => void s.choose_folder()}>
                    Choose folder
                  </button>
                </div>
              </Field>
            ) : null}
          </section>
        </div>
        <section className="stack subsection" aria-label="Google integrations">
          <h3 className="section-title">Google integrations</h3>
          <p className="caption">
            Choose properties for this project using your shared Google account. If a property is missing, ask its owner to grant your Google account access.
          </p>
          <p className="caption">Manage the shared connection in Account → Settings → Google account.</p>
          {(["gsc", "ga4"] as const).map((service) => {
            const connected = Boolean(status[service]?.connected);
            const key = service === "gsc" ? "gscProperty" : "ga4Property";
            const list = s.options(service);
            const shown = with_stored_option(list, google[key]);
            return (
              <div className="stack tight google-row" key={service}>
                <div className="row spread">
                  <strong>{SERVICE_LABELS[service]}</strong>
                  <span className={connected ? "pill ok" : "pill"}>{connected ? "Connected" : "Not connected"}</span>
                </div>
                {connected ? (
                  <>
                    <Select
                      label={`${SERVICE_LABELS[service]} property`}
                      value={google[key]}
                      options={shown ?? []}
                      disabled={list === null}
                      placeholder={list === null ? "Loading properties…" : "Select property"}
                      onChange={(value) => s.setGoogle((g) => ({ ...g, [key]: value }))}
                    />
                    {s.optionError(service) ? <span className="field-error">{s.optionError(service)}</span> : null}
                  </>
                ) : (
                  <span className="caption">Connect Google in Account → Settings to select a property.</span>
                )}
              </div>
            );
          })}
        </section>
      </div>
      <FormError text={s.error} />
    </Modal>
  );
}
