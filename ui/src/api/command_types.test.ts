// @vitest-environment node
// command_types.ts against the core: every command's arguments and answer
// as the functions of the core's command table type them
// (tests/data/command_forms.json, kept current by the core's test
// tests/app/command_forms_test.cpp). Each argument a command reads is in its
// argument type, required exactly where the core needs it, of the kind the
// core reads; each answer is of the kind the core writes (records compared
// key by key with their forms, as records.test.ts compares them). The page
// may leave an answer `unknown` only where the core answers any JSON.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { differences, exported_types, has, parts, planted_host, program_of, TEST_DATA } from "../test/json_forms";
import { COMMANDS } from "./commands";

interface CommandForm {
  args: Record<string, string>; // key -> kind, in decoding order
  answer: string; // a kind, or "null" for a command answering only that it succeeded
}
const CORE: Record<string, CommandForm> = JSON.parse(readFileSync(path.join(TEST_DATA, "command_forms.json"), "utf8"));

const HERE = path.dirname(fileURLToPath(import.meta.url));
const COMMANDS_FILE = path.join(HERE, "commands.ts");
const TYPES_FILE = path.join(HERE, "command_types.ts");

// The page's view of the commands, from the generated map's types.
function page_types(host?: ts.CompilerHost) {
  const program = program_of(COMMANDS_FILE, host);
  const checker = program.getTypeChecker();
  const member = (type: ts.Type, name: string) => checker.getTypeOfSymbol(checker.getPropertyOfType(type, name)!);
  const commands = new Map<string, { args: ts.Type; result: ts.Type }>();
  for (const command of checker.getPropertiesOfType(exported_types(program, COMMANDS_FILE).get("Commands")!)) {
    const type = checker.getTypeOfSymbol(command);
    commands.set(command.name, { args: member(type, "args"), result: member(type, "result") });
  }
  const declared = exported_types(program, TYPES_FILE);
  const keys = (name: string) => checker.getPropertiesOfType(declared.get(name)!).map((p) => p.name);
  const narrowed = Object.fromEntries(
    keys("CommandArgTypes").map((name) => [name, checker.getPropertiesOfType(member(declared.get("CommandArgTypes")!, name)).map((p) => p.name)]),
  );
  return { checker, commands, results: keys("Results"), arg_types: keys("ArgTypes"), narrowed };
}
type Page = ReturnType<typeof page_types>;

const UNKNOWN = ts.TypeFlags.Unknown | ts.TypeFlags.Any;

// Where the page's type is unknown (at the top, in a list or a map) but the
// core's kind is not.
function untyped(checker: ts.TypeChecker, type: ts.Type, kind: string, where: string): string[] {
  const inner = kind.replace(/\|null$/, "");
  if (has(type, UNKNOWN)) return inner === "unknown" ? [] : [`${where}: the core's ${kind}, left unknown by the page`];
  const [only, ...more] = parts(checker.getNonNullableType(type));
  if (more.length > 0) return [];
  const list = /^list<(.*)>$/.exec(inner);
  if (list && checker.isArrayType(only)) return untyped(checker, checker.getTypeArguments(only as ts.TypeReference)[0], list[1], `${where}[]`);
  const map = /^map<(.*)>$/.exec(inner);
  const index = map && checker.getIndexInfoOfType(only, ts.IndexKind.String);
  if (map && index) return untyped(checker, index.type, map[1], `${where}{}`);
  return [];
}

// What differs between the page's type of one command and the core's form,
// one line each; empty when they agree.
function command_differences(page: Page, name: string): string[] {
  const { checker } = page;
  const form = CORE[name];
  const typed = page.commands.get(name);
  if (!typed) return [`${name}: missing from the page's command map (node ui/scripts/command_map.mjs)`];
  const { args, result } = typed;
  const out: string[] = [];
  const properties = new Map(checker.getPropertiesOfType(args).map((p) => [p.name, p]));
  for (const key of Object.keys(form.args)) if (!properties.has(key)) out.push(`${name}(${key}): read by the core, missing from the page's arguments`);
  for (const [key, property] of properties) {
    const kind = form.args[key];
    const where = `${name}(${key})`;
    if (kind === undefined) {
      out.push(`${where}: in the page's arguments, never read by the core`);
      continue;
    }
    const type = checker.getTypeOfSymbol(property);
    const left_out = (property.flags & ts.SymbolFlags.Optional) !== 0 || has(type, ts.TypeFlags.Undefined);
    const optional = kind.endsWith("|null");
    if (!optional && !has(type, UNKNOWN) && (left_out || has(type, ts.TypeFlags.Null)))
      out.push(`${where}: the core needs it, the page's type lets it be left out or null`);
    if (optional && !left_out) out.push(`${where}: the core lets it be left out, the page's type requires it`);
    const inner = kind.replace(/\|null$/, "");
    const found = [...untyped(checker, type, inner, where), ...differences(checker, checker.getNonNullableType(type), inner, where)];
    out.push(...found.map((line) => line.replace("the core writes", "the core reads").replace("the page reads", "the page sends")));
  }
  const where = `${name} answer`;
  if (form.answer === "null") {
    if (has(result, UNKNOWN)) out.push(`${where}: the core's null, left unknown by the page`);
    else if (!(result.flags & ts.TypeFlags.Null)) out.push(`${where}: the core answers null, the page reads ${checker.typeToString(result)}`);
  } else {
    out.push(...untyped(checker, result, form.answer, where), ...differences(checker, result, form.answer, where));
  }
  return out;
}

// Entries of command_types.ts that no command of the core uses.
function stale(page: Page): string[] {
  const taken = new Set(Object.values(CORE).flatMap((form) => Object.keys(form.args)));
  return [
    ...page.results.filter((name) => !CORE[name]).map((name) => `Results.${name}: no such command`),
    ...page.arg_types.filter((key) => !taken.has(key)).map((key) => `ArgTypes.${key}: no command reads it`),
    ...Object.entries(page.narrowed).flatMap(([name, keys]) =>
      !CORE[name]
        ? [`CommandArgTypes.${name}: no such command`]
        : keys.filter((key) => !(key in CORE[name].args)).map((key) => `CommandArgTypes.${name}.${key}: not read by ${name}`),
    ),
  ];
}

const every_difference = (page: Page) => [...stale(page), ...Object.keys(CORE).flatMap((name) => command_differences(page, name))];

describe("command_types.ts against the core's command forms", () => {
  const page = page_types();

  it("knows the core's commands and their keys in decoding order", () => {
    expect(Object.keys(COMMANDS)).toEqual(Object.keys(CORE));
    for (const [name, command] of Object.entries(COMMANDS)) expect(command.keys, name).toEqual(Object.keys(CORE[name].args));
    expect(stale(page)).toEqual([]);
  });

  it.each(Object.keys(CORE))("%s takes the core's arguments and reads its answer", (name) => {
    expect(command_differences(page, name)).toEqual([]);
  });

  it("sees a drift: an argument's kind, need or presence, an answer's list, null, record or type, a stale entry", () => {
    const text = readFileSync(TYPES_FILE, "utf8");
    const plant = (from: string, to: string) => (source: string) => {
      expect(source.includes(from), from).toBe(true);
      return source.replace(from, to);
    };
    const planted = [
      plant("urlLimit: Optional<number>;", "urlLimit: Optional<string>;"),
      plant("index: number;", "index?: number;"),
      plant("strategy: Optional<string>;", "strategy: string;"),
      plant("after: Optional<string>;", "after: Optional<string>;\n  retiredKey: string;"),
      plant("save_help_center_cache: { content: unknown };", "save_help_center_cache: { content: unknown; extra: string };"),
      plant("list_crawls: CrawlSummary[];", "list_crawls: CrawlSummary;"),
      plant("get_database_damage: string | null;", "get_database_damage: string;"),
      plant("delete_crawl: null;", "delete_crawl: number;"),
      plant("list_crawl_segments: CrawlSegment[];", "list_crawl_segments: unknown[];"),
      plant("get_crawl_progress: CrawlProgress;", 'get_crawl_progress: Omit<CrawlProgress, "limit">;'),
      plant("gateway_notifications:", "retired_command: null;\n  gateway_notifications:"),
    ].reduce((source, change) => change(source), text);
    expect(every_difference(page_types(planted_host({ [TYPES_FILE]: planted })))).toEqual([
      "Results.retired_command: no such command",
      "ArgTypes.retiredKey: no command reads it",
      "CommandArgTypes.save_help_center_cache.extra: not read by save_help_center_cache",
      "save_help_center_cache(extra): in the page's arguments, never read by the core",
      "get_crawl_progress answer.limit: written by the core, missing from the page's type",
      "run_local_lighthouse(strategy): the core lets it be left out, the page's type requires it",
      "add_export_part(index): the core needs it, the page's type lets it be left out or null",
      "get_database_damage answer: the core may write null, the page's type has no null",
      "list_crawl_segments answer[]: the core's CrawlSegment, left unknown by the page",
      "list_crawls answer: the core writes a list, the page reads CrawlSummary",
      "load_crawl_issue_groups(urlLimit): the core reads number, the page sends string",
      "list_recommendations(urlLimit): the core reads number, the page sends string",
      "delete_crawl answer: the core answers null, the page reads number",
    ]);
  });
});
