// Removing a signed-in session; removing this device's own signs out.
import { PRODUCT_NAME } from "../../../config";
import { FormError } from "../../../widgets/Field";
import { Modal } from "../../../widgets/Modal";
import type { Session } from "../account";
import { useSessionRemoval } from "../use_profile";

export function RemoveSessionDialog(props: { session: Session; onClose: () => void; onRemoved: (session: Session) => void }) {
  const { session } = props;
  const { busy, error, remove } = useSessionRemoval(session, props.onRemoved);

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
