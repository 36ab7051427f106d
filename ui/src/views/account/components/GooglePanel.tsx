// The shared Google connection: its state, connect (then wait for the
// consent), disconnect and a check.
import { FormError } from "../../../widgets/Field";
import { useGoogleConnection } from "../use_settings_tab";

export function GooglePanel() {
  const { status, connected, error, busy, waiting, reload, stop_waiting, connect, disconnect } = useGoogleConnection();
  return (
    <section className="card stack" aria-label="Google account">
      <div className="row spread">
        <div className="stack tight">
          <h2 className="section-title">Google account</h2>
          <p className="muted">One connection for all projects. Choose Search Console and GA4 properties in each project.</p>
        </div>
        <span className={status === null ? "pill" : connected ? "pill ok" : "pill warning"}>
          {status === null ? "Checking…" : connected ? "Connected" : "Not connected"}
        </span>
      </div>
      <div className="row">
        <button type="button" className="btn primary" disabled={status === null || busy !== "" || waiting} onClick={() => void connect()}>
          {waiting ? "Waiting for Google…" : connected ? "Reconnect Google account" : "Connect Google account"}
        </button>
        {waiting ? (
          <button type="button" className="btn secondary" onClick={stop_waiting}>
            Stop waiting
          </button>
        ) : null}
        {connected ? (
          <button type="button" className="btn secondary" disabled={busy !== ""} onClick={() => void disconnect()}>
            {busy === "disconnect" ? "Disconnecting…" : "Disconnect account"}
          </button>
        ) : null}
        <button type="button" className="btn ghost" onClick={() => void reload()}>
          Check connection
        </button>
      </div>
      <FormError text={error} />
      <p className="caption">Missing a property? Ask its owner to grant access to your connected Google account.</p>
      <p className="caption">
        {connected
          ? "Disconnecting affects all projects. Saved properties and crawl results are kept."
          : "Connect Google to load properties available to your account."}
      </p>
    </section>
  );
}
