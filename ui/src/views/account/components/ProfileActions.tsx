// The actions beside the account tabs on the Profile tab: sign out here or
// everywhere, and delete the account.
import { useState } from "react";
import { LogOut, Trash2 } from "lucide-react";
import { useSignOut } from "../use_profile";
import { DeleteAccountDialog } from "./DeleteAccountDialog";

export function ProfileActions() {
  const { leaving, sign_out } = useSignOut();
  const [deleting, setDeleting] = useState(false);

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
