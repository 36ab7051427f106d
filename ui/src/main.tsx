// Starts the page: picks the bridge transport (taking the token out of the
// address, and from any host address pasted into this tab later), then
// mounts the shell inside the error boundary.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./design/fonts";
import "./design/design.css";
import "./shell/shell.css";
import "./widgets/widgets.css";
import "./widgets/metrics.css";
import { follow_bridge_token, invoke_command, listen_event, select_transport } from "./api/transport/bridge";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import { gateway_request } from "./api/transport/gateway";
import { write_export } from "./services/export";
import { Shell } from "./shell/Shell";
import { ACTIVE_VIEW_KEY, stored_view } from "./shell/views";
import { VIEW_COMPONENTS, prefetch_view } from "./views";

select_transport();
follow_bridge_token();
// The view the shell restores is fetched while the session is checked.
prefetch_view(stored_view(localStorage.getItem(ACTIVE_VIEW_KEY)));

// The bridge, for the developer console and the end-to-end tests; it gives
// nothing a script of this page could not reach already.
Object.defineProperty(window, "pellark", {
  value: Object.freeze({ invoke_command, listen_event, gateway_request, write_export }),
});

document.addEventListener("contextmenu", (event) => event.preventDefault());

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary>
      <Shell views={VIEW_COMPONENTS} />
    </ErrorBoundary>
  </StrictMode>,
);
