import { describe, expect, it } from "vitest";
import {
  DRAFT_KEY,
  LIGHTHOUSE_RESULTS_KEY,
  crawler_defaults,
  format_bytes,
  google_setup,
  initials,
  next_selected_project,
  project_local_keys,
  remove_project_local_data,
} from "./account";

import { property_options } from "../../analysis/google";
describe("format_bytes", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [512, "512 B"],
    [1536, "1.5 KB"],
    [10240, "10 KB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [1024 ** 5 * 3, "3072 TB"],
  ])("%d is %s", (value, text) => expect(format_bytes(value)).toBe(text));
});

it("initials come from the name, else the e-mail, else the maker", () => {
  expect(initials("Demo user two", "x@y", "Orvantis")).toBe("DU");
  expect(initials("  ", "demo@pellark.test", "Orvantis")).toBe("D");
  expect(initials(undefined, undefined, "Orvantis")).toBe("O");
});

describe("project clean-up", () => {
  it("removes the project's keys, its draft and its Lighthouse results, and nothing of other projects", () => {
    for (const key of [...project_local_keys("7"), ...project_local_keys("8")]) localStorage.setItem(key, "x");
    localStorage.setItem(DRAFT_KEY, JSON.stringify({ projectId: 7, step: 2 }));
    localStorage.setItem(LIGHTHOUSE_RESULTS_KEY, JSON.stringify([{ projectId: "7" }, { projectId: 8 }, { projectId: 7 }]));
    remove_project_local_data("7");
    expect(project_local_keys("7").filter((k) => localStorage.getItem(k) !== null)).toEqual([]);
    expect(project_local_keys("8").every((k) => localStorage.getItem(k) === "x")).toBe(true);
    expect(localStorage.getItem(DRAFT_KEY)).toBeNull();
    expect(JSON.parse(localStorage.getItem(LIGHTHOUSE_RESULTS_KEY)!)).toEqual([{ projectId: 8 }]);
    expect(project_local_keys("7")).toEqual([
      "tracked-keywords:7",
      "seo-lighthouse-custom-urls:7",
      "seo-onboarding-status-v1-7",
      "seo-onboarding-status-v2-7",
      "seo-onboarding-google-connections-v1-7",
      "seo-onboarding-google-skipped-7",
      "seo-onboarding-serp-7",
      "research-content-opportunities-7",
      "seo-cluster-analysis-7",
    ]);
  });

  it("leaves another project's draft and unreadable values alone", () => {
    localStorage.setItem(DRAFT_KEY, JSON.stringify({ projectId: 8 }));
    localStorage.setItem(LIGHTHOUSE_RESULTS_KEY, "{not json");
    remove_project_local_data("7");
    expect(localStorage.getItem(DRAFT_KEY)).toBe('{"projectId":8}');
    expect(localStorage.getItem(LIGHTHOUSE_RESULTS_KEY)).toBe("{not json");
  });

  it("picks the next selection", () => {
    const rest = [{ id: 3 }, { id: 4 }];
    expect(next_selected_project("4", "2", rest)).toBe("4");
    expect(next_selected_project("2", "2", rest)).toBe("3");
    expect(next_selected_project("9", "2", rest)).toBe("3");
    expect(next_selected_project("2", "2", [])).toBe("");
  });
});

it("Google property options of both answer shapes, and the setup count", () => {
  expect(property_options("gsc", { siteEntry: [{ siteUrl: "https://a.test/", permissionLevel: "siteOwner" }, {}] })).toEqual([
    { value: "https://a.test/", label: "https://a.test/", description: "siteOwner" },
  ]);
  const ready = [{ value: "properties/1", label: "A" }];
  expect(property_options("ga4", { properties: ready, accountSummaries: [] })).toBe(ready);
  expect(property_options("ga4", { accountSummaries: [{ displayName: "Acct", propertySummaries: [{ property: "properties/2", displayName: "B" }] }] })).toEqual(
    [{ value: "properties/2", label: "B", description: "Acct" }],
  );
  expect(google_setup({ gscProperty: "sc-domain:a.test", ga4Property: " " })).toEqual({ gsc: true, ga4: false, completed: 1, total: 2, configured: false });
});

it("crawler defaults fill absent keys and keep saved ones", () => {
  expect(crawler_defaults({ timeout: 45, respectRobots: false, userAgent: "Bot" })).toMatchObject({
    timeout: 45,
    respectRobots: false,
    userAgent: "Bot",
    maxUrls: 500,
    concurrency: 4,
    customHeaders: "",
  });
});
