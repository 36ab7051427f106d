import { describe, expect, it } from "vitest";
import type { CrawlJobStatus } from "../../records";
import {
  DRAFT_KEY,
  account_properties_for,
  choose_property,
  crawl_answer,
  crawl_evidence,
  draft_applies,
  first_check,
  google_key,
  google_state,
  mark_key,
  read_draft,
  record_of,
  remember_google,
  remembered_google,
  selected_project,
  starting_step,
  start_url,
  steps_done,
  with_record,
  write_mark,
} from "./logic";

const shop = { id: 7, name: "Shop", domain: "https://shop.test" };
const now = new Date("2026-12-14T10:00:00Z");

describe("first check", () => {
  it.each([
    ["a complete record", { projectOnboarding: { "7": { complete: true, domain: "https://shop.test" } } }, false, { done: true, writeRecord: false }],
    ["a record of another host", { projectOnboarding: { "7": { complete: true, domain: "https://old.test" } } }, false, { done: false, writeRecord: false }],
    ["the local mark alone", {}, true, { done: true, writeRecord: true }],
    ["nothing", { projectOnboarding: { "8": { complete: true, domain: "https://shop.test" } } }, false, { done: false, writeRecord: false }],
  ])("%s", (_name, settings, mark, expected) => {
    if (mark) write_mark(shop, now);
    expect(first_check(shop, settings)).toEqual(expected);
  });

  it("a mark written for another host does not count", () => {
    write_mark({ ...shop, domain: "https://old.test" }, now);
    expect(first_check(shop, {})).toEqual({ done: false, writeRecord: false });
    localStorage.setItem(mark_key("7"), "{broken");
    expect(first_check(shop, {}).done).toBe(false);
    expect(first_check(null, {}).done).toBe(false);
  });
});

it("writing a record keeps other projects and other settings, and overlays the current record", () => {
  const settings = { timeout: 9, projectOnboarding: { "8": { complete: true, domain: "https://b.test" }, "7": { serp: true, domain: "https://shop.test" } } };
  const next = with_record(settings, shop, { complete: true }, now);
  expect(next).toEqual({
    timeout: 9,
    projectOnboarding: {
      "8": { complete: true, domain: "https://b.test" },
      "7": { serp: true, complete: true, domain: "https://shop.test", updatedAt: "2026-12-14T10:00:00.000Z" },
    },
  });
  // A record of another host is not carried over.
  const moved = with_record(settings, { ...shop, domain: "https://new.test" }, { serp: true }, now);
  expect(record_of(moved, { ...shop, domain: "https://new.test" })).toEqual({ serp: true, domain: "https://new.test", updatedAt: "2026-12-14T10:00:00.000Z" });
});

it("starting step", () => {
  expect(starting_step({ project: false, googleReady: true, crawlStored: true, jobActive: false })).toBe(0);
  expect(starting_step({ project: true, googleReady: false, crawlStored: true, jobActive: false })).toBe(1);
  expect(starting_step({ project: true, googleReady: true, crawlStored: false, jobActive: false })).toBe(2);
  expect(starting_step({ project: true, googleReady: true, crawlStored: true, jobActive: true })).toBe(2);
  expect(starting_step({ project: true, googleReady: true, crawlStored: true, jobActive: false })).toBe(3);
});

describe("draft and property precedence", () => {
  it("an unreadable draft reads as step 0 with empty texts", () => {
    localStorage.setItem(DRAFT_KEY, "[1,2");
    expect(read_draft()).toEqual({ step: 0, projectName: "", domain: "", gscProperty: "", ga4Property: "", serpQuery: "" });
    localStorage.setItem(DRAFT_KEY, JSON.stringify({ projectId: 7, step: 9, gscProperty: "sc-domain:shop.test", serpQuery: 3 }));
    expect(read_draft()).toMatchObject({ projectId: 7, step: 0, gscProperty: "sc-domain:shop.test", serpQuery: "" });
  });

  it("another project's draft does not apply; stored beats account beats draft", () => {
    expect(draft_applies(read_draft(), shop)).toBe(true);
    expect(draft_applies({ ...read_draft(), projectId: 8 }, shop)).toBe(false);
    expect(draft_applies({ ...read_draft(), projectId: 7 }, shop)).toBe(true);
    expect(choose_property("stored", "account", "draft")).toBe("stored");
    expect(choose_property(" ", "account", "draft")).toBe("account");
    expect(choose_property("", 42, "draft")).toBe("draft");
    expect(choose_property(undefined, undefined, undefined)).toBe("");
  });
});

it("the account's properties lend themselves only to a project of the same site", () => {
  const pair = (gscProperty: string) => ({ gscProperty, ga4Property: "properties/1" });
  const none = { gscProperty: "", ga4Property: "" };
  const cases: [string, string, boolean][] = [
    ["sc-domain:shop.test", "https://shop.test", true],
    ["sc-domain:shop.test", "https://blog.shop.test", true],
    ["https://www.shop.test/", "shop.test", true],
    ["sc-domain:other.test", "https://shop.test", false],
    ["https://other.test/", "https://shop.test", false],
    ["sc-domain:shop.test", "https://notshop.test", false],
  ];
  for (const [gsc, domain, lends] of cases) {
    expect(account_properties_for(pair(gsc), { ...shop, domain }), `${gsc} for ${domain}`).toEqual(lends ? pair(gsc) : none);
  }
  expect(account_properties_for(pair("sc-domain:shop.test"), null)).toEqual(none);
  expect(account_properties_for({ ga4Property: "properties/1" }, shop)).toEqual(none);
});

it("step 1 needs both connections and both properties", () => {
  const status = { project: shop, gsc: true, ga4: true, gscProperty: "a", ga4Property: "", crawl: false, serp: false };
  expect(steps_done(status)).toEqual([true, false, false, false]);
  expect(steps_done({ ...status, ga4Property: "b", crawl: true })).toEqual([true, true, true, false]);
  expect(start_url("shop.test")).toBe("https://shop.test");
  expect(start_url("http://127.0.24.5:8080")).toBe("http://127.0.24.5:8080");
});

describe("Google connection", () => {
  it("remembers the last answer per project; an unreadable or missing one reads as not connected", () => {
    remember_google("7", { gsc: true, ga4: false }, now);
    expect(JSON.parse(localStorage.getItem(google_key("7"))!)).toEqual({ gsc: true, ga4: false, verifiedAt: now.toISOString() });
    expect(remembered_google("7")).toEqual({ gsc: true, ga4: false });
    expect(remembered_google("8")).toEqual({ gsc: false, ga4: false });
    localStorage.setItem(google_key("8"), "{broken");
    expect(remembered_google("8")).toEqual({ gsc: false, ga4: false });
    localStorage.setItem(google_key("8"), JSON.stringify({ gsc: "yes", ga4: 1 }));
    expect(remembered_google("8")).toEqual({ gsc: false, ga4: false });
  });

  it.each([
    [true, true, "Connected"],
    [true, false, "Saved · verification pending"],
    [false, true, "Waiting for Google account"],
    [false, false, "Status unavailable"],
  ])("connected %s, answered now %s: %s", (connected, readable, text) => {
    expect(google_state(connected, readable)).toBe(text);
  });
});

describe("first crawl", () => {
  const job = (over: Partial<CrawlJobStatus>): CrawlJobStatus => ({
    jobId: "j",
    projectId: "7",
    startUrl: "https://shop.test",
    state: "running",
    startedAt: 1,
    urlCount: 5,
    crawlId: null,
    error: null,
    ...over,
  });

  it.each([
    [3, null, { crawl: true, jobActive: false }],
    [0, null, { crawl: false, jobActive: false }],
    [3, "completed", { crawl: true, jobActive: false }],
    [3, "running", { crawl: false, jobActive: true }],
    [3, "paused", { crawl: false, jobActive: true }],
    [3, "stopped", { crawl: false, jobActive: false }],
    [3, "failed", { crawl: false, jobActive: false }],
  ] as const)("a newest crawl of %s URLs with a %s job", (urls, state, expected) => {
    expect(crawl_evidence(urls, state ? job({ state }) : null)).toEqual(expected);
  });

  it.each([
    [{ state: "running" }, { state: "running", note: "5 URLs collected", completed: false }],
    [{ state: "paused" }, { state: "paused", note: "5 URLs collected · paused", completed: false }],
    [{ state: "completed" }, { state: "completed", note: "5 URLs collected", completed: true }],
    [
      { state: "failed", error: "The start URL answered 503" },
      {
        state: "failed",
        note: "5 URLs collected",
        completed: false,
        warning: "The start URL answered 503",
        notice: { text: "The start URL answered 503", kind: "error" },
      },
    ],
    [
      { state: "failed" },
      {
        state: "failed",
        note: "5 URLs collected",
        completed: false,
        warning: "Crawl ended as failed",
        notice: { text: "Crawl ended as failed", kind: "error" },
      },
    ],
    [
      { state: "stopped" },
      {
        state: "stopped",
        note: "Crawl canceled · 5 URLs collected",
        completed: false,
        crawlDone: false,
        notice: { text: "Site crawl for Shop was canceled.", kind: "warning" },
      },
    ],
  ] as const)("a polled %o job", (over, expected) => {
    expect(crawl_answer(job(over), "Shop")).toEqual(expected);
  });
});

it("the selected project is the listed one of the same id, whatever its type", () => {
  expect(selected_project([shop], "7")).toBe(shop);
  expect(selected_project([{ ...shop, id: "7" }], 7)).toEqual({ ...shop, id: "7" });
  expect(selected_project([shop], "8")).toBeNull();
  expect(selected_project([shop], null)).toBeNull();
  expect(selected_project({ error: "offline" }, "7")).toBeNull();
});
