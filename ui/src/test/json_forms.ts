// The page's hand-written types against the core's JSON forms, for the drift
// tests (records.test.ts, api/command_types.test.ts): a type read with the
// TypeScript compiler, so an `extends`, an `Omit<…> & {…}` or a named alias
// counts as what it means, compared with a kind of tests/data: string,
// number, boolean, unknown (any JSON), list<K>, map<K>, K|null, a record's
// name (its form in record_forms.json), or the name of a type the core
// writes itself (one of NOT_RECORDS: the page's type of that name).
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const TEST_DATA = path.resolve(HERE, "../../../tests/data");

export type RecordForm = Record<string, string>;
export const FORMS: Record<string, RecordForm> = JSON.parse(readFileSync(path.join(TEST_DATA, "record_forms.json"), "utf8"));

// Declarations of records.ts that are no record of the core, with the reason.
// A kind of that name is the page's type of that name.
export const NOT_RECORDS: Record<string, string> = {
  Id: "a number alias",
  ImpactLevel: "a text union",
  CrawlJobState: "a text union",
  CrawlFieldRows: "load_crawl_fields writes its rows of values itself, no record",
};

// A compiler host that reads `planted` (path -> text) instead of the files.
export function planted_host(planted: Record<string, string>): ts.CompilerHost {
  const host = ts.createCompilerHost({ strict: true });
  const read = host.getSourceFile.bind(host);
  host.getSourceFile = (file, language, ...rest) =>
    planted[file] !== undefined ? ts.createSourceFile(file, planted[file], language) : read(file, language, ...rest);
  host.fileExists = (
    (exists) => (file: string) =>
      planted[file] !== undefined || exists(file)
  )(host.fileExists.bind(host));
  return host;
}

export function program_of(file: string, host?: ts.CompilerHost): ts.Program {
  return ts.createProgram([file], { strict: true, noEmit: true, skipLibCheck: true }, host);
}

// The exported interfaces and type aliases of one file of the program, by name.
export function exported_types(program: ts.Program, file: string): Map<string, ts.Type> {
  const checker = program.getTypeChecker();
  const types = new Map<string, ts.Type>();
  for (const statement of program.getSourceFile(file)!.statements) {
    if (
      (ts.isInterfaceDeclaration(statement) || ts.isTypeAliasDeclaration(statement)) &&
      statement.modifiers?.some((m) => m.kind === ts.SyntaxKind.ExportKeyword)
    )
      types.set(statement.name.text, checker.getTypeAtLocation(statement.name));
  }
  return types;
}

export const parts = (type: ts.Type): ts.Type[] => (type.isUnion() ? type.types : [type]);
export const has = (type: ts.Type, flag: ts.TypeFlags) => parts(type).some((t) => (t.flags & flag) !== 0);
const without = (type: ts.Type, flag: ts.TypeFlags): ts.Type[] => parts(type).filter((t) => (t.flags & flag) === 0);
const all = (types: ts.Type[], flag: ts.TypeFlags) => types.length > 0 && types.every((t) => (t.flags & flag) !== 0);
const name_of = (type: ts.Type) => type.aliasSymbol?.name ?? type.getSymbol()?.name;

// What differs between a declared record type and the core's form, one line
// each; empty when they agree.
export function record_differences(checker: ts.TypeChecker, type: ts.Type, form: RecordForm, where: string): string[] {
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
// missing key and a null alike. Unknown (or any) on the page matches every
// kind: the page does not read it.
export function differences(checker: ts.TypeChecker, type: ts.Type, kind: string, where: string, optional = false): string[] {
  if (has(type, ts.TypeFlags.Unknown | ts.TypeFlags.Any)) return [];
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
  } else if (NOT_RECORDS[inner]) {
    if (types.length !== 1 || name_of(types[0]) !== inner) out.push(`${where}: the core writes its own ${inner}, the page reads ${shown()}`);
  } else if (inner !== "unknown") {
    out.push(`${where}: unknown kind ${inner}`);
  }
  return out;
}
