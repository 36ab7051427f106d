// The Profile tab: the account card, display name, password change and the
// signed-in sessions. (The sign-out and deletion actions beside the tabs are
// components/ProfileActions.)
import { Trash2 } from "lucide-react";
import { DataTable, type Column } from "../../widgets/DataTable";
import { Field } from "../../widgets/Field";
import { format_date_time } from "../../widgets/format";
import { initials, session_key, session_time, type Session } from "./account";
import { PasswordForm } from "./components/PasswordForm";
import { RemoveSessionDialog } from "./components/RemoveSessionDialog";
import { useProfile } from "./use_profile";

const MAKER = "Orvantis";

export function ProfileTab() {
  const p = useProfile();
  const { account, sessions, name } = p;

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
          <button type="button" className="btn ghost icon small" title={title} aria-label={title} onClick={() => p.setRemoving(s)}>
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
        <form className="card stack" aria-label="Personal information" onSubmit={(e) => void p.save_profile(e)}>
          <h2 className="section-title">Personal information</h2>
          <div className="field-row">
            <Field label="Display name">
              <input className="input" value={name} onChange={(e) => p.setName(e.target.value)} />
            </Field>
            <Field label="Email">
              <input className="input" value={account?.email ?? ""} readOnly />
            </Field>
          </div>
          <div className="row">
            <button type="submit" className="btn primary" disabled={p.saving || !account}>
              {p.saving ? "Saving…" : "Save profile"}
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
      {p.removing ? <RemoveSessionDialog session={p.removing} onClose={() => p.setRemoving(null)} onRemoved={p.removed} /> : null}
    </div>
  );
}
