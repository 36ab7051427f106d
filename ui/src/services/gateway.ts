// The service-gateway client: every request the page sends to the gateway
// goes through gateway_request, which adds the session token, turns failures
// into messages and notices, ends the session on a 401 and remembers when the
// gateway could not be reached (the offline notice goes with the next
// successful contact).
import { gateway_base_url } from "../config";
import { EVENTS, PASSWORD_CHANGE_KEY, TOKEN_KEY } from "./keys";
import { clear_notice, notify } from "./notices";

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
  const token = localStorage.getItem(TOKEN_KEY) ?? "";
  let response: Response;
  try {
    response = await fetch(base + path, {
      ...init,
      cache: "no-store",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}`, ...headers },
    });
  } catch {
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
    const response = await fetch(`${gateway_base_url()}/health`, { cache: "no-store", signal: controller.signal });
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
