// @vitest-environment node
import { describe, expect, it } from "vitest";
import { filmstrip, lcp_breakdown, long_tasks, waterfall } from "./inspector";
import { test_report } from "./test_report";

describe("inspector evidence", () => {
  const report = { lighthouseResult: test_report({ url: "https://s.test/" }) };

  it("forces the image prefix on filmstrip frames", () => {
    expect(filmstrip(report)).toEqual([
      { src: "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ", timing: 300 },
      { src: "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ", timing: 600 },
    ]);
    const odd = test_report();
    (odd.audits as Record<string, { details: { items: unknown[] } }>)["screenshot-thumbnails"].details.items = [{ data: "javascript:alert(1)", timing: 1 }];
    expect(filmstrip(odd)[0].src).toBe("data:image/jpeg;base64,javascript:alert(1)");
  });

  it("scales the waterfall to the latest end and reads long tasks", () => {
    expect(waterfall(report)).toEqual([
      { url: "https://s.test/", start: 0, width: 0.3, kb: 10 },
      { url: "https://s.test/style.css", start: 0.325, width: 0.675, kb: 2 },
    ]);
    expect(long_tasks(report)).toEqual(["180 ms · https://s.test/app.js", "Unattributed task"]);
  });

  it("has no evidence in a slim report", () => {
    const slim = { categories: {}, audits: { "long-tasks": { score: null } } };
    expect([filmstrip(slim), waterfall(slim), long_tasks(slim), lcp_breakdown(slim)]).toEqual([[], [], [], null]);
  });
});
