// Deleting the account: the password is asked for in a password field; a
// confirmation follows.
import { Field } from "../../../widgets/Field";
import { Modal } from "../../../widgets/Modal";
import { useAccountDeletion } from "../use_profile";

export function DeleteAccountDialog({ onClose }: { onClose: () => void }) {
  const { password, setPassword, confirming, setConfirming, busy, remove } = useAccountDeletion(onClose);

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
