// Settings the shell fixes when it starts: the host writes them into
// /config.js (window.PELLARK_CONFIG) before the page's script runs.

export const DEFAULT_GATEWAY_ORIGIN = "https://127.0.0.1:18443";
export const GATEWAY_BASE_PATH = "/pellark/api";
export const PRODUCT_NAME = "Pellark";
export const APP_VERSION = "0.1.0";

export interface PageConfig {
  gatewayOrigin: string;
  // The headless host's path that forwards the gateway's API on the page's
  // own origin ("" when the page calls the gateway itself, as in the window).
  gatewayForward: string;
  // Local and intranet sites may become projects (ALLOW_PRIVATE_OUTBOUND).
  privateSites: boolean;
}

declare global {
  interface Window {
    PELLARK_CONFIG?: Partial<PageConfig>;
  }
}

export function page_config(win: Window = window): PageConfig {
  const given = win.PELLARK_CONFIG?.gatewayOrigin;
  const gatewayOrigin = typeof given === "string" && given ? given.replace(/\/+$/, "") : DEFAULT_GATEWAY_ORIGIN;
  const forward = win.PELLARK_CONFIG?.gatewayForward;
  const gatewayForward = typeof forward === "string" && /^(\/[A-Za-z0-9_-]+)+\/?$/.test(forward) ? forward.replace(/\/+$/, "") : "";
  return { gatewayOrigin, gatewayForward, privateSites: win.PELLARK_CONFIG?.privateSites === true };
}

// Whether the host can show the system's file and folder dialogs: the
// window can; the headless host (the one that forwards the gateway on the
// page's own origin) has none and answers every dialog as cancelled.
export function host_has_dialogs(config: PageConfig = page_config()): boolean {
  return !config.gatewayForward;
}

export const NO_FOLDER_DIALOG = "This host has no folder dialog. Type the export folder's absolute path instead.";

// Where a user of a host without dialogs sets the folder exports go to.
export const NO_SAVE_DIALOG =
  "This host has no save dialog. Set an export folder for this project in Account → Projects → Project settings (Save exports directly to a folder), then export again.";

// Whether the gateway is the local stand-in (scripts/run starts it on a
// loopback address), which keeps its records in a SQLite file of its own
// rather than in the service's databases.
export function gateway_is_local(config: PageConfig = page_config()): boolean {
  try {
    const host = new URL(config.gatewayOrigin).hostname;
    return host === "localhost" || host === "[::1]" || /^127(\.\d{1,3}){3}$/.test(host);
  } catch {
    return false;
  }
}

// The service gateway's base URL: its origin followed by "/pellark/api".
export function gateway_base_url(config: PageConfig = page_config()): string {
  return config.gatewayOrigin + GATEWAY_BASE_PATH;
}

// Where the page sends its gateway calls: the gateway's base URL, or the
// same base path under the host's forwarding route on the page's own origin.
export function gateway_fetch_base(config: PageConfig = page_config()): string {
  return config.gatewayForward ? config.gatewayForward + GATEWAY_BASE_PATH : gateway_base_url(config);
}

// Where a page of the gateway itself (an address on its origin, such as the
// local stand-in's consent page) opens when the page reaches the gateway
// through the host: the same path under the host's forwarding route, since
// the browser need not trust the gateway's certificate. Null for any other
// address, or when the page calls the gateway itself.
export function gateway_page_path(url: string, config: PageConfig = page_config()): string | null {
  if (!config.gatewayForward) return null;
  try {
    const target = new URL(url);
    if (target.origin !== new URL(config.gatewayOrigin).origin) return null;
    return config.gatewayForward + target.pathname + target.search;
  } catch {
    return null;
  }
}
