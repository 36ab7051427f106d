// The gateway resource modules: one function per endpoint, every query value
// encoded, answers decoded once, and the notice policy the caller's argument.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NOTICE_EVENT } from "../lib/notices";
import { TOKEN_KEY } from "../lib/keys";
import { fake_gateway, reply } from "../test/fake_gateway";
import { load_autopilot_measurements, post_autopilot_run } from "./autopilot";
import { NOTIFY, QUIET, type Notice } from "./notice";
import { create_schedule, delete_schedule, list_schedules, mark_schedule_run } from "./schedules";
import { analytics_rows, search_console_daily, search_console_keywords } from "./search";
import { US_DESKTOP, search_serp } from "./serp";

let notices: string[];
const on_notice = (e: Event) => notices.push((e as CustomEvent<{ message: string }>).detail.message);

beforeEach(() => {
  notices = [];
  localStorage.setItem(TOKEN_KEY, "t");
  window.addEventListener(NOTICE_EVENT, on_notice);
});
afterEach(() => {
  window.removeEventListener(NOTICE_EVENT, on_notice);
  vi.unstubAllGlobals();
});

const query_of = (calls: { query: string }[]) => new URLSearchParams(calls[0].query).toString();

describe("GET /serp/search", () => {
  it.each([
    ["the onboarding's check", () => search_serp("café & co", US_DESKTOP), "q=caf%C3%A9+%26+co&country=us&language=en&device=desktop"],
    [
      "the growth analysis",
      () => search_serp("a", { ...US_DESKTOP, limit: 10, singlePage: true }, QUIET),
      "q=a&country=us&language=en&device=desktop&limit=10&singlePage=1",
    ],
    ["Cluster Lab's top ten", () => search_serp("buy a&b", { limit: 10, singlePage: true }, QUIET), "q=buy+a%26b&limit=10&singlePage=1"],
    ["a rank tracker", () => search_serp("k", { country: "de", language: "de", device: "desktop" }), "q=k&country=de&language=de&device=desktop"],
    ["a bare look-up", () => search_serp("k", {}, QUIET), "q=k"],
  ])("%s asks with its own query", async (_, ask, expected) => {
    const calls = fake_gateway({ "GET /serp/search": {} });
    await ask();
    expect(query_of(calls)).toBe(expected);
  });

  it("decodes the results: texts as text, a position 0 when missing or not a number, odd entries left out", async () => {
    fake_gateway({
      "GET /serp/search": {
        organic: [{ link: "https://a.test/", position: "3", title: "A", snippet: null }, { link: 5, position: Number.NaN }, "junk", null],
        peopleAlsoAsk: [{ question: "Why?" }, 7],
        organicCount: "12",
      },
    });
    expect(await search_serp("k")).toEqual({
      organic: [
        { link: "https://a.test/", position: 3, title: "A", snippet: "" },
        { link: "", position: 0, title: "", snippet: "" },
      ],
      peopleAlsoAsk: [{ question: "Why?", snippet: "" }],
      organicCount: 12,
      providerRequests: undefined,
    });
    fake_gateway({ "GET /serp/search": null });
    expect(await search_serp("k")).toMatchObject({ organic: [], peopleAlsoAsk: [] });
  });
});

describe("GET /keywords/gsc and the Google data route", () => {
  it.each([
    [() => search_console_keywords("https://a.test/"), "/keywords/gsc", "property=https%3A%2F%2Fa.test%2F"],
    [() => search_console_keywords("sc-domain:a.test", 28, true), "/keywords/gsc", "property=sc-domain%3Aa.test&days=28&period=previous"],
    [() => search_console_daily("p", 7, false), "/integrations/google/data", "service=gsc&property=p&dimension=date&days=7"],
    [() => analytics_rows("properties/12"), "/integrations/google/data", "service=ga4&property=properties%2F12"],
  ])("%#: asks %s with its query", async (ask, path, expected) => {
    const calls = fake_gateway({ "GET /keywords/gsc": { rows: [] }, "GET /integrations/google/data": { rows: [] } });
    await ask();
    expect(calls[0].path).toBe(path);
    expect(query_of(calls)).toBe(expected);
  });

  it("decodes keyword rows: text keys, finite figures, numeric text read as a number, other figures absent", async () => {
    fake_gateway({
      "GET /keywords/gsc": {
        rows: [
          { keys: ["seo", "https://a.test/"], clicks: 3, impressions: "90", ctr: null, position: Number.NaN },
          { keys: [20260101, null], query: "q", clicks: "many", position: 4.5 },
          "junk",
        ],
      },
    });
    expect((await search_console_keywords("p")).rows).toEqual([
      { keys: ["seo", "https://a.test/"], clicks: 3, impressions: 90 },
      { keys: ["20260101", ""], query: "q", position: 4.5 },
    ]);
    fake_gateway({ "GET /keywords/gsc": { rows: "none" } });
    expect(await search_console_keywords("p")).toEqual({ rows: [] });
  });
});

describe("/schedules", () => {
  const SCHEDULE = {
    id: 3,
    projectId: 7,
    action: "crawl",
    enabled: true,
    nextRun: "2026-12-01T00:00:00Z",
    lastRun: null,
    config: { limit: "250", renderMode: 5 },
  };

  it("lists schedules decoded, each with its crawl options, and leaves out entries without an id", async () => {
    fake_gateway({ "GET /schedules": [SCHEDULE, { name: "no id" }, null] });
    expect(await list_schedules()).toEqual([
      { id: 3, projectId: 7, action: "crawl", enabled: true, nextRun: "2026-12-01T00:00:00Z", lastRun: null, config: { limit: 250, renderMode: undefined } },
    ]);
  });

  it("creates, deletes and marks a run at their paths; a creation answered without a schedule fails", async () => {
    const calls = fake_gateway({ "POST /schedules": SCHEDULE, "DELETE /schedules/3": undefined, "POST /schedules/3/run": {} });
    await expect(create_schedule({ projectId: 7, name: "n", cadence: "weekly", action: "crawl" })).resolves.toMatchObject({ id: 3 });
    await delete_schedule(3);
    await mark_schedule_run(3);
    expect(calls.map((c) => c.route)).toEqual(["POST /schedules", "DELETE /schedules/3", "POST /schedules/3/run"]);
    expect(calls[0].body).toEqual({ projectId: 7, name: "n", cadence: "weekly", action: "crawl" });
    fake_gateway({ "POST /schedules": {} });
    await expect(create_schedule({ projectId: 7, name: "n", cadence: "weekly", action: "crawl" })).rejects.toThrow("did not answer the created schedule");
  });
});

// One function serves a view that reports failures itself and a caller that
// leaves them to the client's notice: the notice is the caller's argument.
describe("the notice policy", () => {
  const RUN = { projectId: 3, gscProperty: "sc-domain:a.test", windowStart: "a", windowEnd: "b", summary: { proposals: 0, source: "s" }, recommendations: [] };
  const requests: [string, (notice?: Notice) => Promise<unknown>, "quiet" | "notify"][] = [
    ["search console rows", (n) => search_console_keywords("sc-domain:a.test", undefined, false, n), "quiet"],
    ["search results", (n) => search_serp("k", US_DESKTOP, n), "notify"],
    ["measurements", (n) => load_autopilot_measurements(3, n), "quiet"],
    ["an Autopilot run", (n) => post_autopilot_run(RUN, n), "quiet"],
    ["the schedules", (n) => list_schedules(n), "quiet"],
    ["a schedule's deletion", (n) => delete_schedule(3, n), "notify"],
    ["a schedule's run", (n) => mark_schedule_run(3, n), "notify"],
  ];

  it.each(requests)("%s: by default %s, and as the caller asks", async (_, request, by_default) => {
    const down = reply(500, { error: "down" });
    fake_gateway(
      Object.fromEntries(
        [
          "GET /keywords/gsc",
          "GET /serp/search",
          "GET /autopilot/measurements",
          "POST /autopilot/runs",
          "GET /schedules",
          "DELETE /schedules/3",
          "POST /schedules/3/run",
        ].map((r) => [r, down]),
      ),
    );
    await expect(request()).rejects.toThrow("down");
    expect(notices).toEqual(by_default === "notify" ? ["down"] : []);
    notices = [];
    await expect(request(QUIET)).rejects.toThrow("down");
    expect(notices).toEqual([]);
    await expect(request(NOTIFY)).rejects.toThrow("down");
    expect(notices).toEqual(["down"]);
  });
});
