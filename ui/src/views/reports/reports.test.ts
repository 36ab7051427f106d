// @vitest-environment node
import { expect, it } from "vitest";
import { as_list, has_document, report_owner, reports_subtitle } from "./reports";

it.each([
  ["a document", { id: 1, name: "r", content: "<html></html>" }, true],
  ["an empty document", { id: 1, name: "r", content: "" }, false],
  ["no document (legacy)", { id: 1, name: "r", content: null }, false],
  ["no content field", { id: 1, name: "r" }, false],
])("a report with %s can be opened: %s", (_, report, expected) => expect(has_document(report)).toBe(expected));

it.each([
  [{ id: 1, name: "r", projectId: 9 }, "9"],
  [{ id: 1, name: "r", projectId: "" }, "4"],
  [{ id: 1, name: "r" }, "4"],
])("a download of %j is filed under project %s", (report, owner) => expect(report_owner(report, "4")).toBe(owner));

it("counts the reports and reads a non-list answer as empty", () => {
  expect([reports_subtitle(true, 3), reports_subtitle(false, 1), reports_subtitle(false, 0)]).toEqual(["Loading…", "1 report", "0 reports"]);
  expect(as_list({ error: "old" })).toEqual([]);
  expect(as_list([1])).toEqual([1]);
});
