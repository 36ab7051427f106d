// "Contact support": a subject and a message sent to the support address;
// the reply goes to the account's e-mail address.
import { Modal } from "../../../widgets/Modal";
import { MESSAGE_MAX, SUBJECT_MAX, type HelpContent } from "../help_content";
import { useContactForm } from "../use_help";

export function ContactDialog(props: { content: HelpContent; onClose: () => void }) {
  const { subject, setSubject, message, setMessage, sending, result, send } = useContactForm();

  const subjectShort = subject.trim() !== "" && subject.trim().length < 3;
  const messageShort = message.trim() !== "" && message.trim().length < 10;

  return (
    <Modal title="Contact support" onClose={props.onClose} closeLabel="Close support form">
      <form className="stack help-contact" onSubmit={(e) => void send(e)} noValidate>
        <p className="muted">Your message goes to {props.content.support.email}. The reply comes to the e-mail address of your account.</p>
        <label className="help-field">
          <span>Subject</span>
          <input
            value={subject}
            maxLength={SUBJECT_MAX}
            placeholder="What do you need help with?"
            aria-invalid={subjectShort}
            onChange={(e) => setSubject(e.target.value)}
          />
        </label>
        <label className="help-field">
          <span>Message</span>
          <textarea
            value={message}
            rows={7}
            maxLength={MESSAGE_MAX}
            placeholder="Describe the issue, what you expected, and what happened."
            aria-invalid={messageShort}
            onChange={(e) => setMessage(e.target.value)}
          />
        </label>
        {result ? (
          <p className={`help-result ${result.kind}`} role={result.kind === "error" ? "alert" : "status"}>
            {result.text}
          </p>
        ) : null}
        <div className="row help-contact-actions">
          <button type="button" className="btn" onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={sending}>
            {sending ? "Sending…" : "Send message"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
