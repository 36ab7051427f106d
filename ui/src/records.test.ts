// records.ts against the core: every record it declares has the keys the
// core's JSON form writes (tests/data/record_forms.json, kept current by the
// core's test tests/records/record_forms_test.cpp), each with a matching
// type: text, number, flag, list, map, nested record, and null exactly where
// the core may write null (compared as test/json_forms.ts compares).
import path from "node:path";
import { fileURLToPath } from "node:url";
import type ts from "typescript";
import { describe, expect, it } from "vitest";
import { exported_types, FORMS, NOT_RECORDS, planted_host, program_of, record_differences } from "./test/json_forms";

const RECORDS = path.join(path.dirname(fileURLToPath(import.meta.url)), "records.ts");

function declarations(file: string, host?: ts.CompilerHost): { checker: ts.TypeChecker; types: Map<string, ts.Type> } {
  const program = program_of(file, host);
  return { checker: program.getTypeChecker(), types: exported_types(program, file) };
}

describe("records.ts against the core's JSON forms", () => {
  const { checker, types } = declarations(RECORDS);

  it("declares only the core's records (and the few named exceptions)", () => {
    expect([...types.keys()].filter((name) => !FORMS[name] && !NOT_RECORDS[name])).toEqual([]);
    expect(Object.keys(NOT_RECORDS).filter((name) => !types.has(name))).toEqual([]);
  });

  it.each([...types.keys()].filter((name) => FORMS[name]))("%s has the core's keys and kinds", (name) => {
    expect(record_differences(checker, types.get(name)!, FORMS[name], name)).toEqual([]);
  });

  it("sees a drift: a key missing or too many, another kind, a null either way, inside a nested record", () => {
    const PLANTED = "/planted/records.ts";
    const text = [
      "export interface CrawlProgress { discoveredCount: string; queuedCount: number | null; extra: number }",
      "export interface CrawlJobEvent { jobId: string; projectId: string; success: boolean; urlCount: number; crawlId: number; error?: string }",
      "export interface CrawlPage { rows: { url: number }[]; total: number }",
    ].join("\n");
    const planted = declarations(PLANTED, planted_host({ [PLANTED]: text }));
    const found = (name: string) => record_differences(planted.checker, planted.types.get(name)!, FORMS[name], name);
    expect(found("CrawlProgress")).toEqual([
      "CrawlProgress.limit: written by the core, missing from the page's type",
      "CrawlProgress.discoveredCount: the core writes number, the page reads string",
      "CrawlProgress.queuedCount: the core never writes null, the page's type allows it",
      "CrawlProgress.extra: in the page's type, never written by the core",
    ]);
    // An optional key stands for null (error); a number without null does not (crawlId).
    expect(found("CrawlJobEvent")).toEqual(["CrawlJobEvent.crawlId: the core may write null, the page's type has no null"]);
    expect(found("CrawlPage").slice(0, 2)).toEqual([
      "CrawlPage.rows[].status: written by the core, missing from the page's type",
      "CrawlPage.rows[].contentType: written by the core, missing from the page's type",
    ]);
    expect(found("CrawlPage")).toContain("CrawlPage.rows[].url: the core writes string, the page reads number");
  });
});
