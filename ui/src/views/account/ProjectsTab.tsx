// The Projects tab: the account's sites as cards, adding one, its settings
// (export folder and Google properties) and deleting it with its local data.
import { useCallback, useEffect, useState } from "react";
import { Check, FolderOpen, Plus, Settings2, Trash2 } from "lucide-react";
import { load_google_status, load_property_list } from "../../api/google";
import {
  announce_project_saved,
  choose_export_directory,
  create_project,
  delete_project as delete_gateway_project,
  delete_project_data,
  load_export_settings,
  load_google_properties,
  load_selected_project,
  save_export_settings,
  save_google_properties,
  save_project,
  save_selected_project,
} from "../../api/projects";
import { open_url } from "../../api/system";
import type { GoogleService, GoogleStatus } from "../../analysis/google";
import { error_text } from "../../lib/errors";
import { drop_remote_results } from "../../services/cache";
import { EVENTS } from "../../services/keys";
import { load_projects, type Project } from "../../services/loaders";
import { notify } from "../../services/notices";
import type { ProjectExportSettings, ProjectGoogleProperties } from "../../records";
import { StatePanel } from "../../design/components";
import { format_date_time } from "../../widgets/format";
import { Modal } from "../../widgets/Modal";
import { NO_FOLDER_DIALOG, host_has_dialogs } from "../../config";
import { Select, type SelectOption } from "../../widgets/Select";
import { Switch } from "../../widgets/Switch";
import { google_setup, next_selected_project, remove_project_local_data, type GoogleSetup } from "./account";
import { Field, FormError } from "../../widgets/Field";
import { site_key, validate_site_url } from "../../analysis/site_url";

export interface ProjectRecord extends Project {
  name: string;
  domain: string;
  language?: string;
  market?: string;
  createdAt?: string;
  updatedAt?: string;
}

const send = (name: string, detail: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }));

export function logo_letters(name: string): string {
  return name.trim().slice(0, 2).toUpperCase();
}

async function load_setup(projectId: string): Promise<GoogleSetup> {
  try {
    return google_setup(await load_google_properties(projectId));
  } catch {
    return google_setup(null);
  }
}

export function ProjectsTab() {
  const [projects, setProjects] = useState<ProjectRecord[] | null>(null);
  const [error, setError] = useState("");
  const [setups, setSetups] = useState<Record<string, GoogleSetup>>({});
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<{
    project: ProjectRecord;
    exports: ProjectExportSettings;
    google: ProjectGoogleProperties;
    status: GoogleStatus;
  } | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<ProjectRecord | null>(null);
  const [deleting, setDeleting] = useState<ProjectRecord | null>(null);

  const refresh_setup = useCallback((id: string) => {
    void load_setup(id).then((setup) => setSetups((all) => ({ ...all, [id]: setup })));
  }, []);

  useEffect(() => {
    let live = true;
    load_projects(true)
      .then((list) => {
        if (!live) return;
        const rows = (Array.isArray(list) ? list : []) as ProjectRecord[];
        setProjects(rows);
        for (const project of rows) refresh_setup(String(project.id));
      })
      .catch((failure) => live && setError(error_text(failure, "Could not load projects")));
    return () => {
      live = false;
    };
  }, [refresh_setup]);

  const open_settings = async (project: ProjectRecord) => {
    const projectId = String(project.id);
    try {
      const [exports, google, status] = await Promise.all([load_export_settings(projectId), load_google_properties(projectId), load_google_status()]);
      setEditing({ project: { ...project }, exports, google, status });
    } catch (failure) {
      notify(error_text(failure, "Could not open project settings"), "warning");
    }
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

  return (
    <div className="stack">
      <div className="row spread">
        <div className="stack tight">
          <h2 className="section-title">Projects</h2>
          <p className="muted">Manage the websites available in your SEO workspace.</p>
        </div>
        <button type="button" className="btn primary" onClick={() => setAdding(true)}>
          <Plus size={16} aria-hidden="true" />
          Add project
        </button>
      </div>
      {error ? (
        <section className="card">
          <StatePanel icon={<FolderOpen size={22} />} title="Projects could not be loaded">
            {error}
          </StatePanel>
        </section>
      ) : projects === null ? (
        <p className="muted">Loading projects…</p>
      ) : projects.length === 0 ? (
        <section className="card">
          <StatePanel
            icon={<FolderOpen size={22} />}
            title="No projects yet"
            action={
              <button type="button" className="btn primary" onClick={() => setAdding(true)}>
                Add project
              </button>
            }
          >
            Add the website you want to crawl and review.
          </StatePanel>
        </section>
      ) : (
        <ul className="project-grid" aria-label="Projects">
          {projects.map((project) => (
            <ProjectCard
              key={String(project.id)}
              project={project}
              setup={setups[String(project.id)]}
              deleting={deleting !== null}
              onSettings={() => void open_settings(project)}
              onDelete={() => setConfirmDelete(project)}
            />
          ))}
        </ul>
      )}
      {adding ? (
        <AddProjectDialog
          projects={projects ?? []}
          onClose={() => setAdding(false)}
          onCreated={(project) => {
            setProjects((list) => [...(list ?? []), project]);
            refresh_setup(String(project.id));
            setAdding(false);
          }}
        />
      ) : null}
      {editing ? (
        <ProjectSettingsDialog
          {...editing}
          onClose={() => setEditing(null)}
          onSaved={(project, google) => {
            setProjects((list) => (list ?? []).map((p) => (String(p.id) === String(project.id) ? project : p)));
            setSetups((all) => ({ ...all, [String(project.id)]: google_setup(google) }));
            setEditing(null);
          }}
        />
      ) : null}
      {confirmDelete ? (
        <Modal
          title="Delete project?"
          onClose={() => setConfirmDelete(null)}
          footer={
            <>
              <button type="button" className="btn secondary" onClick={() => setConfirmDelete(null)}>
                Cancel
              </button>
              <button type="button" className="btn danger" onClick={() => void delete_project(confirmDelete)}>
                Delete permanently
              </button>
            </>
          }
        >
          <div className="stack">
            <div className="stack tight">
              <strong>{confirmDelete.name}</strong>
              <span className="muted">{confirmDelete.domain}</span>
            </div>
            <p className="form-warning">
              This permanently removes reports, crawls, monitoring, Lighthouse data and all related local and server data. This action cannot be undone.
            </p>
          </div>
        </Modal>
      ) : null}
      {deleting ? (
        <div className="blocking-overlay" role="alertdialog" aria-modal="true" aria-label="Deleting project" aria-busy="true">
          <div className="card stack blocking-box">
            <span className="spinner" aria-hidden="true" />
            <strong className="section-title">Deleting project</strong>
            <p className="muted">Removing crawls, reports, monitoring, Lighthouse results and all related local and server data…</p>
          </div>
        </div>
      ) : null}
    </div>
  );
}

function ProjectCard(props: { project: ProjectRecord; setup?: GoogleSetup; deleting: boolean; onSettings: () => void; onDelete: () => void }) {
  const { project, setup } = props;
  const name = project.name ?? "";
  return (
    <li className="card project-card">
      <div className="row project-card-head">
        <span className="project-logo" aria-hidden="true">
          {logo_letters(name)}
        </span>
        <div className="stack tight grow">
          <strong className="truncate">{name}</strong>
          <a
            className="truncate"
            href={project.domain}
            onClick={(event) => {
              event.preventDefault();
              open_url(project.domain).catch((failure) => notify(error_text(failure, "Could not open the site"), "warning"));
            }}
          >
            {project.domain}
          </a>
          <span className="caption">
            {project.language ?? ""} · {project.market ?? ""}
          </span>
        </div>
        <button type="button" className="btn ghost icon small" aria-label={`Configure ${name}`} title="Project settings" onClick={props.onSettings}>
          <Settings2 size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="btn ghost icon small"
          aria-label={`Delete ${name}`}
          title="Delete project"
          disabled={props.deleting}
          onClick={props.onDelete}
        >
          <Trash2 size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="stack tight">
        <div className="row spread">
          <span className={setup?.configured ? "google-state ok" : "google-state"}>
            {setup?.configured ? <Check size={14} aria-hidden="true" /> : null}
            {setup?.configured ? "Google configured" : "Google setup"}
          </span>
          <span className="caption num">{setup ? `${setup.completed}/${setup.total}` : "Checking…"}</span>
        </div>
        <div
          className="bar"
          role="progressbar"
          aria-label={`Google setup for ${name}`}
          aria-valuemin={0}
          aria-valuemax={2}
          aria-valuenow={setup?.completed ?? 0}
        >
          <span style={{ width: `${((setup?.completed ?? 0) / 2) * 100}%` }} />
        </div>
        <div className="row">
          <span className={setup?.gsc ? "pill ok" : "pill"}>GSC</span>
          <span className={setup?.ga4 ? "pill ok" : "pill"}>GA4</span>
        </div>
      </div>
      <div className="project-dates caption">
        <span>Created {format_date_time(project.createdAt)}</span>
        <span>Updated {format_date_time(project.updatedAt)}</span>
      </div>
    </li>
  );
}

function AddProjectDialog(props: { projects: ProjectRecord[]; onClose: () => void; onCreated: (project: ProjectRecord) => void }) {
  const [name, setName] = useState("");
  const [url, setUrl] = useState("");
  const [touched, setTouched] = useState({ name: false, url: false });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const check = validate_site_url(url);
  const nameError = name.trim() ? "" : "Project name is required.";
  const urlError = !url.trim() ? "Website URL is required." : check.ok ? "" : check.error;

  const submit = async () => {
    setTouched({ name: true, url: true });
    if (nameError || !check.ok) return;
    setError("");
    if (props.projects.some((p) => site_key(p.domain) === site_key(check.origin))) {
      setError("A project with this website URL already exists in your account");
      return;
    }
    setBusy(true);
    try {
      const project = (await create_project({ name: name.trim(), domain: check.origin })) as ProjectRecord;
      props.onCreated(project);
    } catch (failure) {
      setError(error_text(failure, "Could not create project"));
      setBusy(false);
    }
  };

  return (
    <Modal
      title="Add a website"
      onClose={props.onClose}
      footer={
        <>
          <button type="button" className="btn secondary" onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" form="add-project-form" className="btn primary" disabled={busy || Boolean(nameError || urlError)}>
            {busy ? "Creating…" : "Create project"}
          </button>
        </>
      }
    >
      <form
        id="add-project-form"
        className="stack"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <Field label="Project name" error={touched.name ? nameError : ""}>
          <input
            className="input"
            placeholder="My website"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onBlur={() => setTouched((t) => ({ ...t, name: true }))}
          />
        </Field>
        <Field label="Website URL" error={touched.url ? urlError : ""}>
          <input
            className="input"
            placeholder="https://example.com"
            value={url}
            onChange={(e) => {
              setUrl(e.target.value.toLowerCase());
              setTouched((t) => ({ ...t, url: true }));
            }}
            onBlur={() => setTouched((t) => ({ ...t, url: true }))}
          />
        </Field>
        <FormError text={error} />
      </form>
    </Modal>
  );
}

const SERVICE_LABELS: Record<GoogleService, string> = { gsc: "Google Search Console", ga4: "Google Analytics 4" };

function ProjectSettingsDialog(props: {
  project: ProjectRecord;
  exports: ProjectExportSettings;
  google: ProjectGoogleProperties;
  status: GoogleStatus;
  onClose: () => void;
  onSaved: (project: ProjectRecord, google: ProjectGoogleProperties) => void;
}) {
  const { status } = props;
  const [project, setProject] = useState(props.project);
  const [exports, setExports] = useState(props.exports);
  const [google, setGoogle] = useState(props.google);
  const [options, setOptions] = useState<Record<GoogleService, SelectOption[] | null>>({ gsc: null, ga4: null });
  const [optionErrors, setOptionErrors] = useState<Record<GoogleService, string>>({ gsc: "", ga4: "" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  // Shown under the website URL itself, not at the foot of the form.
  const [urlError, setUrlError] = useState("");

  useEffect(() => {
    let live = true;
    for (const service of ["gsc", "ga4"] as const) {
      if (!status[service]?.connected) continue;
      load_property_list(service, true)
        .then((list) => live && setOptions((all) => ({ ...all, [service]: list })))
        .catch((failure) => {
          if (!live) return;
          setOptions((all) => ({ ...all, [service]: [] }));
          setOptionErrors((all) => ({ ...all, [service]: error_text(failure, "Could not load Google properties") }));
        });
    }
    return () => {
      live = false;
    };
  }, [status]);

  const name = props.project.name;
  const set = (key: keyof ProjectRecord, value: string) => setProject((p) => ({ ...p, [key]: value }));
  const missing =
    !project.name?.trim() ||
    !project.domain?.trim() ||
    !project.language?.trim() ||
    !project.market?.trim() ||
    (exports.saveToDirectory && !exports.directory.trim());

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
      const saved = await save_project<ProjectRecord>({ ...project, domain: check.origin });
      await save_export_settings(projectId, exports);
      await save_google_properties(projectId, google);
      announce_project_saved(saved);
      props.onSaved(saved, google);
    } catch (failure) {
      setError(error_text(failure, "Could not save project settings"));
      setBusy(false);
    }
  };

  return (
    <Modal
      title={`${name} settings`}
      wide
      onClose={props.onClose}
      footer={
        <>
          <button type="button" className="btn secondary" onClick={props.onClose}>
            Cancel
          </button>
          <button type="button" className="btn primary" disabled={busy || missing} onClick={() => void save()}>
            {busy ? "Saving…" : "Save project settings"}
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
            <input className="input" required value={project.name ?? ""} onChange={(e) => set("name", e.target.value)} />
          </Field>
          <Field label="Website URL" error={urlError}>
            <input
              className="input"
              required
              value={project.domain ?? ""}
              onChange={(e) => {
                set("domain", e.target.value.toLowerCase());
                setUrlError("");
              }}
            />
          </Field>
          <div className="field-row">
            <Field label="Language">
              <input className="input" required value={project.language ?? ""} onChange={(e) => set("language", e.target.value)} />
            </Field>
            <Field label="Market">
              <input className="input" required value={project.market ?? ""} onChange={(e) => set("market", e.target.value)} />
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
                  onChange={(on) => setExports((e) => ({ ...e, saveToDirectory: on }))}
                />
                <span className="caption">{exports.saveToDirectory ? "Yes" : "No"}</span>
              </div>
            </div>
            {exports.saveToDirectory ? (
              <Field label="Export directory" hint="System folder picker. This location is stored only for this project.">
                <div className="row">
                  <input className="input grow" readOnly required placeholder="Choose a folder" value={exports.directory} aria-label="Export directory" />
                  <button type="button" className="btn secondary" onClick={() => void choose_folder()}>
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
            const list = options[service];
            // A stored property the account no longer lists stays selectable.
            const stored = google[key];
            const shown = list && stored && !list.some((o) => o.value === stored) ? [{ value: stored, label: stored }, ...list] : list;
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
                      onChange={(value) => setGoogle((g) => ({ ...g, [key]: value }))}
                    />
                    {optionErrors[service] ? <span className="field-error">{optionErrors[service]}</span> : null}
                  </>
                ) : (
                  <span className="caption">Connect Google in Account → Settings to select a property.</span>
                )}
              </div>
            );
          })}
        </section>
      </div>
      <FormError text={error} />
    </Modal>
  );
}
