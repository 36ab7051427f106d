import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, SESSION_EXPIRED_MESSAGE, error_message, gateway_request, probe_gateway_health, reset_gateway_state } from "./gateway";
import { NOTICE_EVENT, type NoticeDetail } from "../../lib/notices";

const BASE = "https://gw.test/pellark/api";
let notices: NoticeDetail[];
let expired: unknown[];
const record = (e: Event) => notices.push((e as CustomEvent<NoticeDetail>).detail);
const record_expired = (e: Event) => expired.push((e as CustomEvent).detail);

function answer(status: number, body = "", headers: Record<string, string> = {}) {
  return vi.fn(async (_url: string, _init?: RequestInit) => new Response(status === 204 ? null : body, { status, headers }));
}

beforeEach(() => {
  window.PELLARK_CONFIG = { gatewayOrigin: "https://gw.test" };
  notices = [];
  expired = [];
  window.addEventListener(NOTICE_EVENT, record);
  window.addEventListener("orvantis:auth-expired", record_expired);
  reset_gateway_state();
});

afterEach(() => {
  window.removeEventListener(NOTICE_EVENT, record);
  window.removeEventListener("orvantis:auth-expired", record_expired);
  vi.unstubAllGlobals();
  vi.useRealTimers();
  delete window.PELLARK_CONFIG;
});

describe("error_message", () => {
  it.each([
    [400, '{"error":"Name is required"}', "Name is required"],
    [422, '{"error":{"message":"Domain is invalid"}}', "Domain is invalid"],
    [409, '{"error":{"code":1},"message":"Already exists"}', "Already exists"],
    [400, '{"message":"Plain message"}', "Plain message"],
    [400, '{"detail":"elsewhere"}', "HTTP 400"],
    [500, "[1,2]", "HTTP 500"],
    [503, "upstream timed out", "upstream timed out"],
    [502, "", "HTTP 502"],
    [502, "   ", "HTTP 502"],
  ])("status %i body %j gives %j", (status, body, message) => {
    expect(error_message(status, body)).toBe(message);
  });
});

describe("gateway_request", () => {
  it("sends JSON with the bearer token, no-store, and lets the caller's headers win", async () => {
    localStorage.setItem("pellark-token", "tok-1");
    const fetch = answer(200, '{"ok":true}');
    vi.stubGlobal("fetch", fetch);
    await expect(gateway_request("/projects", { method: "POST", body: "{}", headers: { "Content-Type": "text/plain" } })).resolves.toEqual({ ok: true });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe(`${BASE}/projects`);
    expect(init).toMatchObject({ method: "POST", body: "{}", cache: "no-store", headers: { "Content-Type": "text/plain", Authorization: "Bearer tok-1" } });
  });

  it("sends an empty bearer without a session and gives nothing for 204", async () => {
    const fetch = answer(204);
    vi.stubGlobal("fetch", fetch);
    await expect(gateway_request("/auth/logout", { method: "POST" })).resolves.toBeUndefined();
    expect((fetch.mock.calls[0][1]!.headers as Record<string, string>).Authorization).toBe("Bearer ");
  });

  // [path, token stored, ends the session]
  it.each([
    ["/projects", "tok", true],
    ["/auth/login", "tok", false],
    ["/auth/login?x=1", "tok", false],
    ["/projects", null, false],
  ])("401 on %s with token %s ends the session: %s", async (path, token, ends) => {
    if (token) localStorage.setItem("pellark-token", token);
    localStorage.setItem("pellark-password-change-required", "false");
    vi.stubGlobal("fetch", answer(401, '{"error":"Invalid credentials"}'));
    const error = await gateway_request(path).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 401, message: "Invalid credentials" });
    if (ends) {
      expect(localStorage.getItem("pellark-token")).toBeNull();
      expect(localStorage.getItem("pellark-password-change-required")).toBeNull();
      expect(expired).toEqual([{ message: SESSION_EXPIRED_MESSAGE }]);
      expect(notices).toEqual([]);
    } else {
      expect(expired).toEqual([]);
      expect(localStorage.getItem("pellark-token")).toBe(token);
      expect(notices).toEqual([{ message: "Invalid credentials", level: "warning" }]);
    }
  });

  it.each([
    [404, {}, [{ message: "Not found", level: "warning" }]],
    [500, {}, [{ message: "Not found", level: "error" }]],
    [404, { silentStatuses: [404] }, []],
    [500, { silentStatuses: [404] }, [{ message: "Not found", level: "error" }]],
    [503, { silent: true }, []],
  ])("status %i with %j raises notices %j", async (status, options, expected) => {
    vi.stubGlobal("fetch", answer(status, '{"error":"Not found"}'));
    await expect(gateway_request("/x", options)).rejects.toMatchObject({ status, message: "Not found" });
    expect(notices).toEqual(expected);
  });

  it("reports the gateway offline once unreachable and clears that with the next successful contact", async () => {
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("Failed to fetch")));
    const offline = `Pellark API is unavailable at ${BASE}. Check the service connection and try again.`;
    await expect(gateway_request("/projects")).rejects.toThrow(offline);
    await expect(gateway_request("/settings", { silent: true })).rejects.not.toBeInstanceOf(ApiError);
    expect(notices).toEqual([{ message: offline, level: "error" }]);

    vi.stubGlobal("fetch", answer(404, ""));
    await expect(gateway_request("/projects", { silent: true })).rejects.toMatchObject({ status: 404, message: "HTTP 404" });
    vi.stubGlobal("fetch", answer(200, "[]"));
    await gateway_request("/projects");
    // Cleared once, by the first answer after the outage.
    expect(notices.slice(1)).toEqual([{ clear: true }]);
  });
});

describe("through the headless host's forwarding route", () => {
  beforeEach(() => {
    window.PELLARK_CONFIG = { gatewayOrigin: "https://gw.test", gatewayForward: "/gateway" };
    sessionStorage.setItem("pellark-bridge-token", "bridge-1");
  });
  afterEach(() => sessionStorage.clear());

  it("calls the host's route with the bridge token beside the session's bearer", async () => {
    localStorage.setItem("pellark-token", "tok-1");
    const fetch = answer(200, "[]");
    vi.stubGlobal("fetch", fetch);
    await gateway_request("/projects", { headers: { "X-Pellark-Token": "forged" } });
    expect(await probe_gateway_health()).toBe(true);
    expect(fetch.mock.calls.map((call) => call[0])).toEqual(["/gateway/pellark/api/projects", "/gateway/pellark/api/health"]);
    for (const [, init] of fetch.mock.calls) expect(init!.headers).toMatchObject({ "X-Pellark-Token": "bridge-1" });
    expect(fetch.mock.calls[0][1]!.headers).toMatchObject({ Authorization: "Bearer tok-1" });
  });

  it("reports the gateway itself offline when the host could not reach it", async () => {
    vi.stubGlobal("fetch", answer(502, '{"error":"The service gateway cannot be reached"}', { "X-Pellark-Gateway": "unreachable" }));
    const offline = `Pellark API is unavailable at ${BASE}. Check the service connection and try again.`;
    await expect(gateway_request("/projects")).rejects.toThrow(offline);
    expect(notices).toEqual([{ message: offline, level: "error" }]);
    // A 502 the gateway answered itself is its own failure.
    vi.stubGlobal("fetch", answer(502, '{"error":"Bad upstream"}'));
    await expect(gateway_request("/projects")).rejects.toMatchObject({ status: 502, message: "Bad upstream" });
  });
});

describe("probe_gateway_health", () => {
  it("is true only for a 2xx from /health", async () => {
    const ok = answer(200, "{}");
    vi.stubGlobal("fetch", ok);
    expect(await probe_gateway_health()).toBe(true);
    expect(ok.mock.calls[0][0]).toBe(`${BASE}/health`);
    expect(ok.mock.calls[0][1]).toMatchObject({ cache: "no-store" });
    vi.stubGlobal("fetch", answer(503));
    expect(await probe_gateway_health()).toBe(false);
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("down")));
    expect(await probe_gateway_health()).toBe(false);
  });

  it("gives up after 3 seconds", async () => {
    vi.useFakeTimers();
    vi.stubGlobal(
      "fetch",
      vi.fn(
        (_url: string, init: RequestInit) =>
          new Promise((_resolve, reject) => init.signal!.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")))),
      ),
    );
    const probe = probe_gateway_health();
    await vi.advanceTimersByTimeAsync(2999);
    let settled = false;
    void probe.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await probe).toBe(false);
  });
});
