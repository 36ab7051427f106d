import { describe, expect, it } from "vitest";
import {
  DRAFT_KEY,
  account_properties_for,
  choose_property,
  draft_applies,
  first_check,
  mark_key,
  read_draft,
  record_of,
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
