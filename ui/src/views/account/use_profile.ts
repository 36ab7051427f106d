// The Profile tab's state and actions: the account and its sessions, the
// display name (what the user typed wins over an account that arrives
// later), the password change, removing a session, signing out and deleting
// the account.
import { useState, type FormEvent } from "react";
import {
  change_password,
  delete_account,
  list_sessions,
  load_me,
  revoke_session,
  save_profile as save_profile_name,
  sign_out as end_gateway_session,
  type Account,
} from "../../api/account";
import { useAsync } from "../../hooks";
import { error_text } from "../../lib/errors";
import { EVENTS, PASSWORD_CHANGE_KEY } from "../../lib/keys";
import { notify } from "../../lib/notices";
import type { Session } from "./account";
import { end_local_session } from "./session";

export type { Account };

export function useProfile() {
  const me = useAsync(() => load_me(), []);
  const listed = useAsync(() => list_sessions(), []);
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
      const saved = await save_profile_name(name);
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

  const removed = (gone: Session) => {
    listed.set((list) => (list ?? []).filter((s) => s !== gone));
    setRemoving(null);
    if (gone.current) end_local_session();
  };

  return {
    account: me.data ?? null,
    sessions: Array.isArray(listed.data) ? listed.data : [],
    name,
    setName: setDraft,
    saving,
    save_profile,
    removing,
    setRemoving,
    removed,
  };
}

// Sign-out of this device or of every device; the session here ends at once.
export function useSignOut() {
  const [leaving, setLeaving] = useState(false);
  const sign_out = (path: "/auth/logout" | "/auth/logout-all") => {
    if (leaving) return;
    setLeaving(true);
    void end_gateway_session(path).catch(() => undefined);
    end_local_session();
  };
  return { leaving, sign_out };
}

// Deleting the account with its password; a failure keeps the session.
export function useAccountDeletion(onClose: () => void) {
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
  return { password, setPassword, confirming, setConfirming, busy, remove };
}

export function usePasswordChange() {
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
  return { current, setCurrent, next, setNext, confirm, setConfirm, busy, result, submit };
}

// Removing one signed-in session, by its handle.
export function useSessionRemoval(session: Session, onRemoved: (session: Session) => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const remove = async () => {
    if (!session.token) return;
    setBusy(true);
    setError("");
    try {
      await revoke_session(session.token);
      onRemoved(session);
    } catch (failure) {
      setError(error_text(failure, "Could not delete session. Try again."));
      setBusy(false);
    }
  };
  return { busy, error, remove };
}
