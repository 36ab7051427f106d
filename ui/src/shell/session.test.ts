import { describe, expect, it } from "vitest";
import { rule_loader } from "../api/analysis";
import { fake_core } from "../test/fake_core";
import { cached_keys, cached_remote_result, cached_result, clear_cache } from "../api/transport/cache";
import { SESSION_EXPIRED_FALLBACK, clear_session, initial_session, session_reducer, store_must_change, store_sign_in, type Session } from "./session";

const signed_in: Session = { signedIn: true, mustChange: true, message: "" };

describe("session", () => {
  it.each([
    [{}, { signedIn: false, mustChange: false }],
    [{ "pellark-token": "" }, { signedIn: false, mustChange: false }],
    [
      { "pellark-token": "t", "pellark-password-change-required": "true" },
      { signedIn: true, mustChange: true },
    ],
    [
      { "pellark-token": "t", "pellark-password-change-required": "false" },
      { signedIn: true, mustChange: false },
    ],
    [
      { "pellark-token": "t", "pellark-password-change-required": "yes" },
      { signedIn: true, mustChange: false },
    ],
  ])("starts from storage %j", (stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(initial_session()).toEqual({ ...expected, message: "" });
  });

  it.each([
    ["the event's message", { type: "auth-expired", message: "Revoked elsewhere." }, "Revoked elsewhere."],
    ["the fallback without one", { type: "auth-expired" }, SESSION_EXPIRED_FALLBACK],
    ["the fallback for an empty one", { type: "auth-expired", message: "" }, SESSION_EXPIRED_FALLBACK],
    ["the fallback for a non-text one", { type: "auth-expired", message: { x: 1 } }, SESSION_EXPIRED_FALLBACK],
  ] as const)("an expired session signs out with %s", (_name, action, message) => {
    expect(session_reducer(signed_in, action)).toEqual({ signedIn: false, mustChange: false, message });
  });

  it("a new sign-in clears the message; sign-out and a password change clear must-change", () => {
    const expired = session_reducer(signed_in, { type: "auth-expired", message: "gone" });
    expect(session_reducer(expired, { type: "signed-in", mustChange: true })).toEqual(signed_in);
    expect(session_reducer(signed_in, { type: "password-changed" })).toEqual({ ...signed_in, mustChange: false });
    expect(session_reducer(signed_in, { type: "signed-out" })).toEqual({ signedIn: false, mustChange: false, message: "" });
    expect(session_reducer(signed_in, { type: "must-change", value: true })).toBe(signed_in);
  });

  it("keeps must-change across restarts and drops the gateway's cached answers on sign-in and sign-out", async () => {
    clear_cache();
    await cached_remote_result("projects", async () => [1]);
    await cached_result("local:selected-project", async () => "7");
    store_sign_in("tok", true);
    expect(localStorage.getItem("pellark-token")).toBe("tok");
    expect(localStorage.getItem("pellark-password-change-required")).toBe("true");
    expect(initial_session().mustChange).toBe(true);
    expect(cached_keys()).toEqual(["local:selected-project"]);

    store_must_change(false);
    expect(initial_session()).toEqual({ signedIn: true, mustChange: false, message: "" });

    await cached_remote_result("settings", async () => ({}));
    clear_session();
    expect(localStorage.getItem("pellark-token")).toBeNull();
    expect(localStorage.getItem("pellark-password-change-required")).toBeNull();
    expect(cached_keys()).toEqual(["local:selected-project"]);
  });

  it("forgets the rule set kept in memory on sign-out, so the next account reads the cache again", async () => {
    const set = JSON.stringify({ schemaVersion: 2, savedAt: Date.now(), rules: [{ code: "R1" }] });
    const core = fake_core({ load_local_seo_rule_cache: () => set });
    const reads = () => core.calls.filter((c) => c.command === "load_local_seo_rule_cache").length;
    await rule_loader().load_seo_rules();
    await rule_loader().load_seo_rules();
    expect(reads()).toBe(1);
    clear_session();
    await rule_loader().load_seo_rules();
    expect(reads()).toBe(2);
    store_sign_in("tok", false);
    await rule_loader().load_seo_rules();
    expect(reads()).toBe(3);
  });
});
