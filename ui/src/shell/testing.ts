// Test support for the shell's tests: a gateway that answers from a table of
// "METHOD /path" -> [status, body] and records every request.
import { vi } from "vitest";

export interface FakeRequest {
  route: string;
  body?: unknown;
}

export type Routes = Record<string, [number, unknown] | (() => [number, unknown])>;

export function fake_gateway(routes: Routes): FakeRequest[] {
  const requests: FakeRequest[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const route = `${init?.method ?? "GET"} ${new URL(url).pathname.replace("/pellark/api", "")}`;
      requests.push({ route, body: init?.body ? JSON.parse(String(init.body)) : undefined });
      const entry = routes[route] ?? [404, { error: "Not found" }];
      const [status, body] = typeof entry === "function" ? entry() : entry;
      return new Response(status === 204 ? null : JSON.stringify(body), { status });
    }),
  );
  return requests;
}
