import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type CommandHandler, memory_transport, set_transport } from "../api/transport/bridge";
import { cached_keys, cached_remote_result, clear_cache } from "../api/transport/cache";
import { reset_gateway_state } from "../api/transport/gateway";
import { fake_gateway, reply, type Routes } from "../test/fake_gateway";
import { choose_project, handle_project_saved, load_project_state, project_mark, with_saved_project } from "./projects";

const A = { id: 1, name: "Alpha", domain: "alpha.test" };
const B = { id: "2", name: "Beta", domain: "https://beta.test" };

let changes: unknown[];
const record = (e: Event) => changes.push((e as CustomEvent).detail);

beforeEach(() => {
  window.PELLARK_CONFIG = { gatewayOrigin: "https://gw.test" };
  clear_cache();
  reset_gateway_state();
  changes = [];
  window.addEventListener("pellark-project-change", record);
});

afterEach(() => {
  window.removeEventListener("pellark-project-change", record);
  vi.unstubAllGlobals();
  delete window.PELLARK_CONFIG;
});

describe("project list", () => {
  it("a saved project replaces the one with its id or joins the end", async () => {
    expect(with_saved_project([A, B], { id: 2, name: "Beta 2" })).toEqual([A, { id: 2, name: "Beta 2" }]);
    expect(with_saved_project([A], B)).toEqual([A, B]);
    for (const junk of [null, "x", { name: "no id" }]) expect(with_saved_project([A], junk)).toEqual([A]);

    await cached_remote_result("projects", async () => [A]);
    await cached_remote_result("settings", async () => ({}));
    expect(handle_project_saved([A], B)).toEqual([A, B]);
    expect(cached_keys()).toEqual(["remote:settings"]);
  });

  it("keeps the selection only while the gateway lists it; a failed list is empty", async () => {
    set_transport(memory_transport({ load_selected_project: () => "2" }));
    fake_gateway({ "GET /projects": reply(200, [A, B]) });
    expect(await load_project_state()).toEqual({ projects: [A, B], selected: "2", loaded: true });

    clear_cache();
    set_transport(memory_transport({ load_selected_project: () => "9" }));
    expect((await load_project_state()).selected).toBe("");

    clear_cache();
    fake_gateway({ "GET /projects": reply(500, { error: "down" }) });
    expect(await load_project_state()).toEqual({ projects: [], selected: "", loaded: true });
  });

  it("marks a project with the first two letters of its name", () => {
    expect([project_mark("alpha shop"), project_mark(" x"), project_mark(""), project_mark(undefined)]).toEqual(["AL", "X", "—", "—"]);
  });
});

describe("choosing a project", () => {
  it("stores it, copies its Google properties into the settings, selects it, then announces it", async () => {
    const core = memory_transport({
      save_selected_project: () => null,
      load_project_google_properties: () => ({ gscProperty: "sc-domain:beta.test", ga4Property: "properties/42" }),
    });
    set_transport(core);
    const requests = fake_gateway({
      "GET /settings": reply(200, { crawlLimit: 500, gscProperty: "old" }),
      "PUT /settings": reply(200, {}),
    });
    const select = vi.fn(() => expect(changes).toEqual([]));
    expect(await choose_project("2", select)).toBe(true);

    expect(core.calls.map((c) => [c.command, c.args])).toEqual([
      ["save_selected_project", { projectId: "2" }],
      ["load_project_google_properties", { projectId: "2" }],
    ]);
    expect(requests.at(-1)).toMatchObject({
      route: "PUT /settings",
      body: { crawlLimit: 500, gscProperty: "sc-domain:beta.test", ga4Property: "properties/42" },
    });
    expect(select).toHaveBeenCalledWith("2");
    expect(changes).toEqual([{ projectId: "2" }]);
  });

  it.each([
    ["neither", { gscProperty: "", ga4Property: "  " }, { gscProperty: "sc-domain:kept.test", ga4Property: "properties/7" }],
    ["only Search Console", { gscProperty: "sc-domain:beta.test", ga4Property: "" }, { gscProperty: "sc-domain:beta.test", ga4Property: "properties/7" }],
  ])("keeps the account's property where the project has %s stored", async (_name, stored, expected) => {
    set_transport(memory_transport({ save_selected_project: () => null, load_project_google_properties: () => stored }));
    const requests = fake_gateway({
      "GET /settings": reply(200, { theme: "dark", gscProperty: "sc-domain:kept.test", ga4Property: "properties/7" }),
      "PUT /settings": reply(200, {}),
    });
    expect(await choose_project("2", vi.fn())).toBe(true);
    expect(requests.at(-1)).toMatchObject({ route: "PUT /settings", body: { theme: "dark", ...expected } });
  });

  const failures: [string, Routes, Record<string, CommandHandler>][] = [
    ["the settings cannot be written", { "GET /settings": reply(200, {}), "PUT /settings": reply(500, { error: "nope" }) }, {}],
    ["the settings cannot be read", { "GET /settings": reply(503, { error: "nope" }) }, {}],
    [
      "the core has no properties",
      { "GET /settings": reply(200, {}) },
      {
        load_project_google_properties: () => {
          throw new Error("db locked");
        },
      },
    ],
  ];
  it.each(failures)("keeps the old choice and announces nothing when %s", async (_name, routes, handlers) => {
    set_transport(
      memory_transport({
        save_selected_project: () => null,
        load_project_google_properties: () => ({ gscProperty: "", ga4Property: "" }),
        ...handlers,
      }),
    );
    fake_gateway(routes);
    const select = vi.fn();
    expect(await choose_project("2", select)).toBe(false);
    expect(select).not.toHaveBeenCalled();
    expect(changes).toEqual([]);
  });
});
