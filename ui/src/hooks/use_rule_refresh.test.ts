import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_rule_loader } from "../api/analysis";
import { TOKEN_KEY } from "../services/keys";
import { fake_core } from "../test/fake_core";
import { fake_gateway } from "../test/fake_gateway";
import { useRuleRefresh } from "./use_rule_refresh";

const RULE = { code: "R1", name: "Rule", executionMode: "local", status: "executable", detectorId: "d1" };
const MINUTE = 60_000;
const DAY = 86_400_000;

async function minutes(n: number) {
  for (let i = 0; i < n; i++) await act(() => vi.advanceTimersByTimeAsync(MINUTE));
}

describe("the background rule refresh", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000_000_000 });
    reset_rule_loader();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  function setup(project: string | null) {
    let cache = "";
    const core = fake_core({
      load_selected_project: () => project,
      load_local_seo_rule_cache: () => cache,
      save_local_seo_rule_cache: (args) => {
        cache = String((args as { payload: string }).payload);
        return null;
      },
    });
    const gateway = fake_gateway({ "GET /seo/rules": [RULE, { code: "R2", executionMode: "service" }] });
    return { core, gateway, cache: () => cache };
  }

  it("loads the rules once, then refreshes them only when the cached copy is a day old", async () => {
    localStorage.setItem(TOKEN_KEY, "t");
    const { gateway, cache } = setup("p1");
    renderHook(() => useRuleRefresh());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(gateway.map((c) => `${c.route}${c.query}`)).toEqual(["GET /seo/rules?executionMode=local&status=executable"]);
    expect(JSON.parse(cache())).toMatchObject({ schemaVersion: 2, rules: [RULE] });
    await minutes(3);
    expect(gateway).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(DAY));
    expect(gateway.length).toBeGreaterThan(1);
  });

  it.each([
    ["signed out", null, "p1"],
    ["without a project", "t", null],
  ])("calls no gateway %s", async (_name, token, project) => {
    if (token) localStorage.setItem(TOKEN_KEY, token);
    const { core, gateway } = setup(project);
    renderHook(() => useRuleRefresh());
    await minutes(2);
    expect(gateway).toEqual([]);
    expect(core.calls.map((c) => c.command)).not.toContain("save_local_seo_rule_cache");
  });

  it("stops when unmounted", async () => {
    localStorage.setItem(TOKEN_KEY, "t");
    const { core } = setup("p1");
    const { unmount } = renderHook(() => useRuleRefresh());
    await act(() => vi.advanceTimersByTimeAsync(0));
    unmount();
    const before = core.calls.length;
    await minutes(3);
    expect(core.calls.length).toBe(before);
  });
});
