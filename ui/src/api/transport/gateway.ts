// The service-gateway client: every request the page sends to the gateway
// goes through gateway_request, which adds the session token, turns failures
// into messages and notices, ends the session on a 401 and remembers when the
// gateway could not be reached (the offline notice goes with the next
// successful contact). Served by the headless host, the page calls the
// gateway through the host's forwarding route, which wants the bridge token.
import { bridge_token } from "./bridge";
import { gateway_base_url, gateway_fetch_base, page_config } from "../../config";
import { EVENTS, PASSWORD_CHANGE_KEY, TOKEN_KEY } from "../../lib/keys";
import { clear_notice, notify } from "../../lib/notices";

export const SESSION_EXPIRED_MESSAGE = "Your session has expired or access was revoked. Please sign in again.";
const HEALTH_TIMEOUT_MS = 3000;

// An HTTP failure of the gateway, with its status.
export class ApiError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

export interface GatewayOptions extends Omit<RequestInit, "headers"> {
  headers?: Record<string, string>;
  silent?: boolean; // no notice on failure
  silentStatuses?: number[]; // statuses that raise no notice
}

let offline = false;

// The base to fetch and the headers the road to it wants.
function gateway_road(): { base: string; headers: Record<string, string> } {
  const config = page_config();
  const base = gateway_fetch_base(config);
  return config.gatewayForward ? { base, headers: { "X-Pellark-Token": bridge_token() } } : { base, headers: {} };
}

// The forwarding host's answer when the gateway itself gave none.
function unreachable(response: Response): boolean {
  return response.status === 502 && response.headers.get("X-Pellark-Gateway") === "unreachable";
}

export function gateway_offline_message(base: string = gateway_base_url()): string {
  return `Pellark API is unavailable at ${base}. Check the service connection and try again.`;
}

// The message of a failed answer's body: `error` as text, else
// `error.message`, else `message`; a body that is not JSON is the message
// itself; otherwise "HTTP {status}".
export function error_message(status: number, text: string): string {
  const fallback = `HTTP ${status}`;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return text.trim() ? text : fallback;
  }
  if (!parsed || typeof parsed !== "object") return fallback;
  const body = parsed as { error?: unknown; message?: unknown };
  if (typeof body.error === "string") return body.error;
  const nested = body.error && typeof body.error === "object" ? (body.error as { message?: unknown }).message : undefined;
  if (typeof nested === "string" && nested) return nested;
  if (typeof body.message === "string" && body.message) return body.message;
  return fallback;
}

export async function gateway_request<T = unknown>(path: string, options: GatewayOptions = {}): Promise<T> {
  const { silent = false, silentStatuses = [], headers = {}, ...init } = options;
  const base = gateway_base_url();
  const road = gateway_road();
  const token = localStorage.getItem(TOKEN_KEY) ?? "";
  let response: Response | null;
  try {
    response = await fetch(road.base + path, {
      ...init,
      cache: "no-store",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}`, ...headers, ...road.headers },
    });
  } catch {
    response = null;
  }
  if (!response || unreachable(response)) {
    offline = true;
    const error = new Error(gateway_offline_message(base));
    if (!silent) notify(error.message, "error");
    throw error;
  }
  if (offline) {
    offline = false;
    clear_notice();
  }
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    const message = error_message(response.status, text);
    if (response.status === 401 && localStorage.getItem(TOKEN_KEY) && !path.startsWith("/auth/login")) {
      localStorage.removeItem(TOKEN_KEY);
      localStorage.removeItem(PASSWORD_CHANGE_KEY);
      window.dispatchEvent(new CustomEvent(EVENTS.authExpired, { detail: { message: SESSION_EXPIRED_MESSAGE } }));
    } else if (!silent && !silentStatuses.includes(response.status)) {
      notify(message, response.status >= 500 ? "error" : "warning");
    }
    throw new ApiError(message, response.status);
  }
  if (response.status === 204) return undefined as T;
  return (await response.json()) as T;
}

// True when GET {base}/health answers 2xx within 3 seconds.
export async function probe_gateway_health(timeout_ms = HEALTH_TIMEOUT_MS): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeout_ms);
  try {
    const road = gateway_road();
    const response = await fetch(`${road.base}/health`, { cache: "no-store", signal: controller.signal, headers: road.headers });
    return response.ok;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

// For tests: forget the remembered offline state.
export function reset_gateway_state(): void {
  offline = false;
}
