// A gateway double for component tests: answers "METHOD /path" (the query
// left out) from a table, 204 for an undefined answer, and records each call.
import { vi } from "vitest";

export interface GatewayCall {
  method: string;
  path: string;
  body: unknown;
}

export function fake_gateway(routes: Record<string, unknown>): GatewayCall[] {
  const calls: GatewayCall[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const path = new URL(url).pathname.replace("/pellark/api", "");
      const method = init?.method ?? "GET";
      calls.push({ method, path, body: init?.body ? JSON.parse(String(init.body)) : undefined });
      const key = `${method} ${path}`;
      if (!(key in routes)) return new Response(JSON.stringify({ error: `no route ${key}` }), { status: 404 });
      const value = typeof routes[key] === "function" ? (routes[key] as () => unknown)() : routes[key];
      return value === undefined ? new Response(null, { status: 204 }) : new Response(JSON.stringify(value), { status: 200 });
    }),
  );
  return calls;
}
