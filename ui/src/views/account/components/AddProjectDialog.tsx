// "Add a website": a project name and the site's root, checked as typed; a
// site the account already has is refused before anything is sent.
import { useState } from "react";
import { site_key, validate_site_url } from "../../../analysis/site_url";
import { error_text } from "../../../lib/errors";
import { Field, FormError } from "../../../widgets/Field";
import { Modal } from "../../../widgets/Modal";
import type { ProjectRecord } from "../projects";

export function AddProjectDialog(props: {
  projects: ProjectRecord[];
  create: (input: { name: string; domain: string }) => Promise<ProjectRecord>;
  onClose: () => void;
  onCreated: (project: ProjectRecord) => void;
}) {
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
      props.onCreated(await props.create({ name: name.trim(), domain: check.origin }));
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
