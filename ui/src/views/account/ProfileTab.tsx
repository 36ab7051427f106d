// The Profile tab: the account card, display name, password change and the
// signed-in sessions; and the sign-out and deletion actions beside the tabs.
import { useState, type FormEvent } from "react";
import {
  change_password,
  delete_account,
  list_sessions,
  load_me,
  revoke_session,
  save_profile as save_profile_name,
  sign_out as end_gateway_session,
} from "../../api/account";
import { useAsync } from "../../hooks";
import { error_text } from "../../lib/errors";
import { LogOut, Trash2 } from "lucide-react";
import { PRODUCT_NAME } from "../../config";
import { EVENTS, PASSWORD_CHANGE_KEY } from "../../services/keys";
import { notify } from "../../services/notices";
import { DataTable, type Column } from "../../widgets/DataTable";
import { format_date_time } from "../../widgets/format";
import { Modal } from "../../widgets/Modal";
import { initials, session_key, session_time, type Session } from "./account";
import { end_local_session } from "./session";
import { Field, FormError } from "../../widgets/Field";

const MAKER = "Orvantis";

interface Account {
  name?: string;
  email?: string;
  role?: string;
  mustChangePassword?: boolean;
}

export function ProfileActions() {
  const [leaving, setLeaving] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const sign_out = (path: "/auth/logout" | "/auth/logout-all") => {
    if (leaving) return;
    setLeaving(true);
    void end_gateway_session(path).catch(() => undefined);
    end_local_session();
  };

  return (
    <div className="row account-actions">
      <button type="button" className="btn secondary" disabled={leaving} onClick={() => sign_out("/auth/logout")}>
        <LogOut size={16} aria-hidden="true" />
        {leaving ? "Signing out…" : "Sign out"}
      </button>
      <button type="button" className="btn secondary" disabled={leaving} onClick={() => sign_out("/auth/logout-all")}>
        {leaving ? "Signing out…" : "Sign out everywhere"}
      </button>
      <button type="button" className="btn danger" disabled={leaving} onClick={() => setDeleting(true)}>
        <Trash2 size={16} aria-hidden="true" />
        Delete account
      </button>
      {deleting ? <DeleteAccountDialog onClose={() => setDeleting(false)} /> : null}
    </div>
  );
}

// The password is asked for in a password field; a confirmation follows.
function DeleteAccountDialog({ onClose }: { onClose: () => void }) {
  const [password, setPassword] = useState("");
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);

  const remove = async () => {
    setBusy(true);
    try {
      await delete_account(password);
      end_local_session();
      onClose();
    } catch {
      // The client's notice reports it; the session stays.
      setBusy(false);
      setConfirming(false);
    }
  };

  return (
    <Modal
      title="Delete account"
      onClose={() => !busy && onClose()}
      footer={
        confirming ? (
          <>
            <button type="button" className="btn secondary" disabled={busy} onClick={() => setConfirming(false)}>
              Cancel
            </button>
            <button type="button" className="btn danger" disabled={busy} onClick={() => void remove()}>
              {busy ? "Deleting…" : "Delete account"}
            </button>
          </>
        ) : (
          <>
            <button type="button" className="btn secondary" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" form="delete-account-form" className="btn danger" disabled={!password}>
              Continue
            </button>
          </>
        )
      }
    >
      {confirming ? (
        <div className="stack tight">
          <p>This cannot be undone. Delete account?</p>
          {/* The gateway holds the account; crawls stay in this computer's
              database until their projects are deleted. */}
          <p className="muted">Crawls saved on this computer stay in its local database. Delete your projects first to remove them.</p>
        </div>
      ) : (
        <form
          id="delete-account-form"
          className="stack"
          onSubmit={(event) => {
            event.preventDefault();
            if (password) setConfirming(true);
          }}
        >
          <p className="muted">Enter your password to permanently delete the account and its data.</p>
          <Field label="Password">
            <input className="input" type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
          </Field>
        </form>
      )}
    </Modal>
  );
}

export function ProfileTab() {
  const me = useAsync(() => load_me<Account>(), []);
  const listed = useAsync(() => list_sessions<Session>(), []);
  const account = me.data ?? null;
  const sessions = Array.isArray(listed.data) ? listed.data : [];
  // What the user typed; until then the field shows the account's name, so
  // an account that arrives after the first keystrokes never replaces them.
  const [draft, setDraft] = useState<string | null>(null);
  const name = draft ?? me.data?.name ?? "";
  const [saving, setSaving] = useState(false);
  const [removing, setRemoving] = useState<Session | null>(null);

  const save_profile = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    try {
      const saved = await save_profile_name<Account>(name);
      me.set(saved);
      setDraft(null);
      window.dispatchEvent(new CustomEvent(EVENTS.profileSaved, { detail: saved }));
      notify("Profile saved", "success");
    } catch {
      // reported by the client's notice
    } finally {
      setSaving(false);
    }
  };

  const columns: Column<Session>[] = [
    {
      key: "device",
      label: "Device",
      render: (s) => (
        <span className="truncate" title={s.userAgent || undefined}>
          {s.userAgent || "Unknown device"}
        </span>
      ),
      sortValue: (s) => s.userAgent ?? "",
    },
    {
      key: "status",
      label: "Status",
      render: (s) => <span className={s.current ? "pill ok" : "pill"}>{s.current ? "Current" : "Active"}</span>,
      sortValue: (s) => (s.current ? 0 : 1),
    },
    { key: "lastSeenAt", label: "Last active", render: (s) => (s.lastSeenAt ? format_date_time(s.lastSeenAt) : "—"), sortValue: session_time },
    { key: "ipAddress", label: "IP", render: (s) => s.ipAddress || "IP unavailable" },
    {
      key: "actions",
      label: "Actions",
      sortable: false,
      render: (s) => {
        const title = s.current ? "Delete current session and sign out" : "Delete session";
        return (
          <button type="button" className="btn ghost icon small" title={title} aria-label={title} onClick={() => setRemoving(s)}>
            <Trash2 size={16} aria-hidden="true" />
          </button>
        );
      },
    },
  ];

  return (
    <div className="stack">
      <div className="account-profile-grid">
        <section className="card account-card" aria-label="Account">
          <span className="account-avatar" aria-hidden="true">
            {initials(account?.name, account?.email, MAKER)}
          </span>
          <div className="stack account-card-text">
            <strong className="section-title">{account ? account.name || account.email : "Loading…"}</strong>
            <span className="muted">{account?.email ?? ""}</span>
            <span className="pill">{account?.role || "Account"}</span>
          </div>
        </section>
        <form className="card stack" aria-label="Personal information" onSubmit={(e) => void save_profile(e)}>
          <h2 className="section-title">Personal information</h2>
          <div className="field-row">
            <Field label="Display name">
              <input className="input" value={name} onChange={(e) => setDraft(e.target.value)} />
            </Field>
            <Field label="Email">
              <input className="input" value={account?.email ?? ""} readOnly />
            </Field>
          </div>
          <div className="row">
            <button type="submit" className="btn primary" disabled={saving || !account}>
              {saving ? "Saving…" : "Save profile"}
            </button>
          </div>
        </form>
        <PasswordForm />
      </div>
      <DataTable
        title="Active sessions"
        subtitle="Signed-in devices connected to this account."
        columns={columns}
        rows={[...sessions].sort((a, b) => session_time(b) - session_time(a))}
        rowKey={session_key}
        searchText={(s) => `${s.userAgent ?? ""} ${s.ipAddress ?? ""} ${s.current ? "current active" : "active"}`}
        searchPlaceholder="Search sessions…"
        pageSizes={[5, 10, 20]}
        empty="No active sessions found."
      />
      {removing ? (
        <RemoveSessionDialog
          session={removing}
          onClose={() => setRemoving(null)}
          onRemoved={(gone) => {
            listed.set((list) => (list ?? []).filter((s) => s !== gone));
            setRemoving(null);
            if (gone.current) end_local_session();
          }}
        />
      ) : null}
    </div>
  );
}

function PasswordForm() {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (next !== confirm) {
      setResult({ ok: false, text: "Passwords do not match" });
      return;
    }
    setBusy(true);
    setResult(null);
    try {
      await change_password(current, next);
      setCurrent("");
      setNext("");
      setConfirm("");
      localStorage.removeItem(PASSWORD_CHANGE_KEY);
      setResult({ ok: true, text: "Password changed successfully" });
    } catch (error) {
      setResult({ ok: false, text: error_text(error, "Could not change password") });
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="card stack" aria-label="Change password" onSubmit={(e) => void submit(e)}>
      <div className="stack tight">
        <h2 className="section-title">Change password</h2>
        <p className="muted">Use your current password to secure the account with a new one.</p>
      </div>
      <Field label="Current password">
        <input className="input" type="password" autoComplete="current-password" required value={current} onChange={(e) => setCurrent(e.target.value)} />
      </Field>
      <div className="field-row">
        <Field label="New password">
          <input className="input" type="password" autoComplete="new-password" required minLength={12} value={next} onChange={(e) => setNext(e.target.value)} />
        </Field>
        <Field label="Confirm new password">
          <input
            className="input"
            type="password"
            autoComplete="new-password"
            required
            minLength={12}
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
          />
        </Field>
      </div>
      {result ? (
        <p className={result.ok ? "form-ok" : "form-error"} role={result.ok ? "status" : "alert"}>
          {result.text}
        </p>
      ) : null}
      <div className="row">
        <button type="submit" className="btn primary" disabled={busy}>
          {busy ? "Changing…" : "Change password"}
        </button>
        <span className="caption">Minimum 12 characters, upper/lower case and a number.</span>
      </div>
    </form>
  );
}

function RemoveSessionDialog(props: { session: Session; onClose: () => void; onRemoved: (session: Session) => void }) {
  const { session } = props;
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const remove = async () => {
    if (!session.token) return;
    setBusy(true);
    setError("");
    try {
      await revoke_session(session.token);
      props.onRemoved(session);
    } catch (failure) {
      setError(error_text(failure, "Could not delete session. Try again."));
      setBusy(false);
    }
  };

  return (
    <Modal
      title={session.current ? "Sign out of this session?" : "Delete session?"}
      onClose={() => !busy && props.onClose()}
      footer={
        <>
          <button type="button" className="btn secondary" disabled={busy} onClick={props.onClose}>
            Cancel
          </button>
          <button type="button" className="btn danger" disabled={busy || !session.token} onClick={() => void remove()}>
            {busy ? "Removing…" : session.current ? "Remove and sign out" : "Remove session"}
          </button>
        </>
      }
    >
      <div className="stack">
        <p>
          {session.current
            ? `This is your current session. Removing it will sign you out of ${PRODUCT_NAME}.`
            : "This device will lose access to your account and must sign in again."}
        </p>
        <p className="caption">{session.userAgent || "Unknown device"}</p>
        <FormError text={error} />
      </div>
    </Modal>
  );
}
