// records.ts against the core: every record it declares has the keys the
// core's JSON form writes (tests/data/record_forms.json, kept current by the
// core's test tests/records/record_forms_test.cpp), each with a matching
// type: text, number, flag, list, map, nested record, and null exactly where
// the core may write null. Read with the TypeScript compiler, so an
// `extends`, an `Omit<…> & {…}` or a named alias counts as what it means.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const RECORDS = path.join(HERE, "records.ts");
const FORMS: Record<string, Record<string, string>> = JSON.parse(readFileSync(path.join(HERE, "../../tests/data/record_forms.json"), "utf8"));

// Declarations of records.ts that are no record of the core, with the reason.
const NOT_RECORDS: Record<string, string> = {
  Id: "a number alias",
  ImpactLevel: "a text union",
  CrawlJobState: "a text union",
  CrawlFieldRows: "load_crawl_fields writes its rows of values itself, no record",
};

// The exported interfaces and type aliases of one file, by name.
function declarations(file: string, host?: ts.CompilerHost): { checker: ts.TypeChecker; types: Map<string, ts.Type> } {
  const program = ts.createProgram([file], { strict: true, noEmit: true, skipLibCheck: true }, host);
  const checker = program.getTypeChecker();
  const types = new Map<string, ts.Type>();
  for (const statement of program.getSourceFile(file)!.statements) {
    if (
      (ts.isInterfaceDeclaration(statement) || ts.isTypeAliasDeclaration(statement)) &&
      statement.modifiers?.some((m) => m.kind === ts.SyntaxKind.ExportKeyword)
    )
      types.set(statement.name.text, checker.getTypeAtLocation(statement.name));
  }
  return { checker, types };
}

const parts = (type: ts.Type): ts.Type[] => (type.isUnion() ? type.types : [type]);
const has = (type: ts.Type, flag: ts.TypeFlags) => parts(type).some((t) => (t.flags & flag) !== 0);
const without = (type: ts.Type, flag: ts.TypeFlags): ts.Type[] => parts(type).filter((t) => (t.flags & flag) === 0);
const all = (types: ts.Type[], flag: ts.TypeFlags) => types.length > 0 && types.every((t) => (t.flags & flag) !== 0);

// What differs between a declared record type and the core's form, one line
// each; empty when they agree.
function record_differences(checker: ts.TypeChecker, type: ts.Type, form: Record<string, string>, where: string): string[] {
  const out: string[] = [];
  const properties = checker.getPropertiesOfType(type);
  const names = new Set(properties.map((p) => p.name));
  for (const key of Object.keys(form)) if (!names.has(key)) out.push(`${where}.${key}: written by the core, missing from the page's type`);
  for (const property of properties) {
    const kind = form[property.name];
    if (kind === undefined) {
      out.push(`${where}.${property.name}: in the page's type, never written by the core`);
      continue;
    }
    const optional = (property.flags & ts.SymbolFlags.Optional) !== 0;
    out.push(...differences(checker, checker.getTypeOfSymbol(property), kind, `${where}.${property.name}`, optional));
  }
  return out;
}

// An optional key (`key?:`) may stand for the core's null: the page reads a
// missing key and a null alike.
function differences(checker: ts.TypeChecker, type: ts.Type, kind: string, where: string, optional = false): string[] {
  if (has(type, ts.TypeFlags.Unknown | ts.TypeFlags.Any)) return []; // the page does not read it
  const nullable = kind.endsWith("|null");
  const inner = nullable ? kind.slice(0, -"|null".length) : kind;
  const types = without(type, ts.TypeFlags.Null | ts.TypeFlags.Undefined);
  const out: string[] = [];
  if (nullable && !has(type, ts.TypeFlags.Null) && !optional) out.push(`${where}: the core may write null, the page's type has no null`);
  if (!nullable && has(type, ts.TypeFlags.Null)) out.push(`${where}: the core never writes null, the page's type allows it`);
  const shown = () => checker.typeToString(type);
  const list = /^list<(.*)>$/.exec(inner);
  const map = /^map<(.*)>$/.exec(inner);
  if (inner === "string" || inner === "number" || inner === "boolean") {
    const flag = { string: ts.TypeFlags.StringLike, number: ts.TypeFlags.NumberLike, boolean: ts.TypeFlags.BooleanLike }[inner];
    if (!all(types, flag)) out.push(`${where}: the core writes ${inner}, the page reads ${shown()}`);
  } else if (list) {
    const [element] = types.length === 1 && checker.isArrayType(types[0]) ? checker.getTypeArguments(types[0] as ts.TypeReference) : [];
    if (!element) out.push(`${where}: the core writes a list, the page reads ${shown()}`);
    else out.push(...differences(checker, element, list[1], `${where}[]`));
  } else if (map) {
    const index = types.length === 1 ? checker.getIndexInfoOfType(types[0], ts.IndexKind.String) : undefined;
    if (!index) out.push(`${where}: the core writes a map of text keys, the page reads ${shown()}`);
    else out.push(...differences(checker, index.type, map[1], `${where}{}`));
  } else if (FORMS[inner]) {
    if (types.length !== 1 || !(types[0].flags & (ts.TypeFlags.Object | ts.TypeFlags.Intersection)))
      out.push(`${where}: the core writes the record ${inner}, the page reads ${shown()}`);
    else out.push(...record_differences(checker, types[0], FORMS[inner], where));
  } else if (inner !== "unknown") {
    out.push(`${where}: unknown kind ${inner}`);
  }
  return out;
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
    const host = ts.createCompilerHost({ strict: true });
    const read = host.getSourceFile.bind(host);
    host.getSourceFile = (file, language, ...rest) => (file === PLANTED ? ts.createSourceFile(file, text, language) : read(file, language, ...rest));
    const planted = declarations(PLANTED, host);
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
