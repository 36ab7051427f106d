// The one gateway double for tests: `fetch` answers "METHOD /path" (the query
// left out) from a table and every request is recorded. A route's value is
// the 200 answer's body (undefined: 204 without a body) or reply(status, body)
// for any other status; a function is called per request (and may answer a
// promise, to hold the answer back). A request without a
// route answers 404.
import { vi } from "vitest";

export interface GatewayCall {
  route: string; // "METHOD /path"
  method: string;
  path: string;
  query: string;
  body: unknown;
}

const REPLY = Symbol("reply");
export interface Reply {
  [REPLY]: true;
  status: number;
  body: unknown;
}

export const reply = (status: number, body?: unknown): Reply => ({ [REPLY]: true, status, body });

export type Routes = Record<string, unknown>;

function answer(value: unknown): Response {
  const { status, body } = value && typeof value === "object" && REPLY in value ? (value as Reply) : { status: value === undefined ? 204 : 200, body: value };
  return new Response(status === 204 || body === undefined ? null : JSON.stringify(body), { status });
}

export function fake_gateway(routes: Routes): GatewayCall[] {
  const calls: GatewayCall[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const parsed = new URL(url);
      const path = parsed.pathname.replace("/pellark/api", "");
      const method = init?.method ?? "GET";
      const route = `${method} ${path}`;
      calls.push({ route, method, path, query: parsed.search, body: init?.body ? JSON.parse(String(init.body)) : undefined });
      if (!(route in routes)) return answer(reply(404, { error: `no route ${route}` }));
      const entry = routes[route];
      return answer(typeof entry === "function" ? await (entry as () => unknown)() : entry);
    }),
  );
  return calls;
}
