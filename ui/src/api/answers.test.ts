// The gateway answers decoded in api/: what a caller receives from odd
// answers (missing fields, wrong types, no object at all).
import { describe, expect, it } from "vitest";
import { read_login_answer } from "./account";
import { read_alert } from "./alerts";
import { read_evaluation_reply } from "./analysis";
import { read_brand_voice, read_content_document } from "./content";
import { read_extraction_schema } from "./extraction_schemas";
import { read_google_status, read_properties_answer } from "./google";
import { read_keyword_rows } from "./search";

describe("decoded gateway answers", () => {
  it.each<[string, (value: unknown) => unknown, unknown, unknown]>([
    ["an alert", read_alert, { id: 3, kind: "crawl", message: 7, read: "yes" }, { id: 3, kind: "crawl", message: undefined, createdAt: undefined }],
    ["an alert without an id", read_alert, { kind: "crawl" }, undefined],
    [
      "a document",
      read_content_document,
      { id: "d1", title: "T", version: "2", body: null },
      { id: "d1", title: "T", stage: "", body: "", version: 2, updatedAt: "" },
    ],
    ["a document that is a list", read_content_document, [{ id: 1 }], undefined],
    ["a brand voice", read_brand_voice, { tone: "Plain", audience: 5, projectId: 9 }, { tone: "Plain" }],
    ["no brand voice", read_brand_voice, null, {}],
    [
      "a schema",
      read_extraction_schema,
      { id: 4, projectId: 1, name: "Price", mode: "css", expression: ".p" },
      { id: 4, name: "Price", mode: "css", expression: ".p" },
    ],
    ["a schema of an unknown mode", read_extraction_schema, { id: 4, name: "Price", mode: "jq", expression: ".p" }, undefined],
    ["a schema without an expression", read_extraction_schema, { id: 4, name: "Price", mode: "css" }, undefined],
    ["a status", read_google_status, { gsc: { connected: true }, ga4: { connected: "true" } }, { gsc: { connected: true }, ga4: { connected: false } }],
    ["no status", read_google_status, null, { gsc: { connected: false }, ga4: { connected: false } }],
    [
      "Search Console sites",
      read_properties_answer,
      { siteEntry: [{ siteUrl: "https://a.test/", permissionLevel: 5 }, "x"] },
      { siteEntry: [{ siteUrl: "https://a.test/", permissionLevel: undefined }], accountSummaries: [] },
    ],
    [
      "Analytics choices",
      read_properties_answer,
      { properties: [{ value: "properties/1" }, { label: "no value" }] },
      { siteEntry: [], accountSummaries: [], properties: [{ value: "properties/1", label: "properties/1", description: undefined }] },
    ],
    ["a sign-in", read_login_answer, { token: "t", user: { mustChangePassword: true, name: "A" } }, { token: "t", mustChangePassword: true }],
    ["a sign-in without a token", read_login_answer, { token: 12, user: { mustChangePassword: "yes" } }, { token: "", mustChangePassword: false }],
    ["no sign-in answer", read_login_answer, "", { token: "", mustChangePassword: false }],
    [
      "an evaluation",
      read_evaluation_reply,
      { evaluationId: "e", findings: [{ code: "C1", severity: 2, affectedUrls: ["u", 3], fixPattern: { validation: "x" } }, { name: "no code" }] },
      { evaluationId: "e", findings: [{ code: "C1", name: "C1", affectedUrls: ["u"], fixPattern: {} }] },
    ],
    ["no evaluation", read_evaluation_reply, null, { evaluationId: "", findings: [] }],
    [
      "daily and keyword rows",
      read_keyword_rows,
      { rows: [{ keys: ["2026-03-08", 2026], clicks: "2", impressions: null, position: "x" }, "row"] },
      { rows: [{ keys: ["2026-03-08", "2026"], clicks: 2 }] },
    ],
    ["rows that are no list", read_keyword_rows, { rows: { keys: [] } }, { rows: [] }],
  ])("%s", (_, read, answer, expected) => {
    expect(read(answer)).toEqual(expected);
  });
});
