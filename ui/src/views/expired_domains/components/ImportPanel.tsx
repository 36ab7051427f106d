// The pasted-export panel: CSV or TSV text from a marketplace account.
import { useState } from "react";
import { FormError } from "../../../widgets/Field";
import { LimitedTextArea } from "../../../widgets/LimitedTextArea";

export function ImportPanel(props: { onImport: (text: string) => string | null; onClose: () => void }) {
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  return (
    <section className="card ed-import stack" aria-label="Import export">
      <div className="row spread">
        <h2 className="section-title">Import an account export</h2>
        <button type="button" className="btn ghost small" onClick={props.onClose}>
          Close
        </button>
      </div>
      <p className="caption">Paste CSV or TSV rows with Domain, BL, DP, ABY and optional ACR columns. A header line is detected by its column names.</p>
      <LimitedTextArea
        className="input ed-paste"
        aria-label="Pasted export"
        rows={8}
        value={text}
        what="export"
        onChange={setText}
        placeholder={"Domain,BL,DP,ABY,ACR\nexample-fiber.com,1.2K,85,2006,140"}
      />
      <FormError text={error} />
      <div className="row">
        <button
          type="button"
          className="btn primary"
          disabled={!text.trim()}
          onClick={() => {
            const failure = props.onImport(text);
            if (failure) setError(failure);
            else props.onClose();
          }}
        >
          Analyze domains
        </button>
      </div>
    </section>
  );
}
