// The two roads out of the page, for the api modules only: `call` invokes a
// core command with the argument types of the generated map and answers its
// typed result; `gateway` sends one request to the service gateway through
// its client (session token, notices, the 401 sign-out).
import { invoke_command } from "./transport/bridge";
import { gateway_request, type GatewayOptions } from "./transport/gateway";
import type { CommandName, Commands } from "./commands";

export { NOTIFY, QUIET, type Notice } from "./notice";

export type Answer<C extends CommandName> = Commands[C]["result"];

export function call<C extends CommandName>(name: C, args: Commands[C]["args"]): Promise<Answer<C>> {
  return invoke_command<Answer<C>>(name, args as Record<string, unknown>);
}

// The answer type is the endpoint function's to fix (and to decode with the
// readers of ./read), never its caller's.
export function gateway<T = unknown>(path: string, options?: GatewayOptions): Promise<T> {
  return gateway_request<T>(path, options);
}

// A query string ("?a=1&b=2", or "" without values) of the values given;
// undefined and null values are left out, every value encoded.
export function query(values: Record<string, string | number | boolean | null | undefined>): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(values)) {
    if (value !== undefined && value !== null) params.append(key, String(value));
  }
  const text = params.toString();
  return text ? `?${text}` : "";
}

// A JSON body for a gateway request.
export function json_body(method: "POST" | "PUT" | "DELETE", body: unknown): GatewayOptions {
  return { method, body: JSON.stringify(body) };
}

// Path segments and query values are always encoded here, never by callers.
export const segment = (value: string | number): string => encodeURIComponent(String(value));
