// Shown instead of the workspace when the core refuses the page's token: the
// page cannot do anything without it, so it says so rather than showing
// empty views.
import { Unplug } from "lucide-react";

export function CoreUnreachable() {
  return (
    <main className="full-page">
      <section className="card full-page-card stack" role="alert" aria-labelledby="core-unreachable-title">
        <span className="state-icon critical" aria-hidden="true">
          <Unplug size={22} />
        </span>
        <span className="kicker">NOT CONNECTED</span>
        <h1 className="title" id="core-unreachable-title">
          This page is not connected to Pellark
        </h1>
        <p className="muted">
          The Pellark core refused this page's access token, so nothing can be loaded or saved. Open the page address that <code>pellark --headless</code>{" "}
          printed when it started: it carries the current token.
        </p>
        <div>
          <button type="button" className="btn primary" onClick={() => window.location.reload()}>
            Try again
          </button>
        </div>
      </section>
    </main>
  );
}
