// The page's hand-written mirror of the core's records (records.ts and the
// answer types in api/command_types.ts) against what a real
// `pellark --headless` answers after crawling the local test site: every key
// of an answer is declared in its TypeScript type, and every declared key
// (not marked optional) is answered, down through nested records.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { crawl_and_wait, start_stack, type Stack } from "./harness";
import { serve_test_site, type TestSite } from "./test_site";

const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../src");

// The interfaces of the two files by name, with their members (an interface
// that extends another gets the other's members too).
type Members = Map<string, { optional: boolean; type: ts.TypeNode }>;

function read_interfaces(...files: string[]): Map<string, Members> {
  const declared = new Map<string, ts.InterfaceDeclaration>();
  for (const file of files) {
    const source = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, true);
    source.forEachChild((node) => {
      if (ts.isInterfaceDeclaration(node)) declared.set(node.name.text, node);
    });
  }
  const members = (name: string): Members => {
    const node = declared.get(name)!;
    const out: Members = new Map();
    for (const clause of node.heritageClauses ?? [])
      for (const base of clause.types) for (const [key, member] of members(base.expression.getText())) out.set(key, member);
    for (const m of node.members) if (ts.isPropertySignature(m) && m.type) out.set(m.name.getText(), { optional: Boolean(m.questionToken), type: m.type });
    return out;
  };
  return new Map([...declared.keys()].map((name) => [name, members(name)]));
}

const INTERFACES = read_interfaces(path.join(SRC, "records.ts"), path.join(SRC, "api/command_types.ts"));

// Where `value` and its declared type disagree on keys, one line each.
function drift(value: unknown, type: ts.TypeNode, at: string): string[] {
  if (value === null || value === undefined) return [];
  if (ts.isParenthesizedTypeNode(type)) return drift(value, type.type, at);
  if (ts.isUnionTypeNode(type)) {
    const objects = type.types.filter((t) => !ts.isLiteralTypeNode(t) && t.kind !== ts.SyntaxKind.UndefinedKeyword);
    return objects.length === 1 ? drift(value, objects[0], at) : [];
  }
  if (ts.isArrayTypeNode(type)) return Array.isArray(value) ? value.flatMap((v, i) => drift(v, type.elementType, `${at}[${i}]`)) : [`${at}: not an array`];
  if (ts.isTypeLiteralNode(type)) {
    const members: Members = new Map();
    for (const m of type.members) if (ts.isPropertySignature(m) && m.type) members.set(m.name.getText(), { optional: Boolean(m.questionToken), type: m.type });
    return object_drift(value, members, at);
  }
  if (ts.isTypeReferenceNode(type)) {
    const name = type.typeName.getText();
    if (name === "Record" && type.typeArguments?.length === 2)
      return Object.entries(value as object).flatMap(([k, v]) => drift(v, type.typeArguments![1], `${at}.${k}`));
    const members = INTERFACES.get(name);
    if (members) return object_drift(value, members, at);
  }
  return [];
}

function object_drift(value: unknown, members: Members, at: string): string[] {
  if (typeof value !== "object" || Array.isArray(value)) return [`${at}: not an object`];
  const answered = Object.keys(value as object);
  const lines = answered.filter((k) => !members.has(k)).map((k) => `${at}.${k}: answered, not declared`);
  for (const [key, member] of members) {
    if (!(key in (value as object))) {
      if (!member.optional) lines.push(`${at}.${key}: declared, not answered`);
    } else lines.push(...drift((value as Record<string, unknown>)[key], member.type, `${at}.${key}`));
  }
  return lines;
}

// The declared answer of a command (Results in command_types.ts).
function answer_type(command: string): ts.TypeNode {
  const member = INTERFACES.get("Results")?.get(command);
  if (!member) throw new Error(`no declared answer for ${command}`);
  return member.type;
}

let stack: Stack<TestSite>;
let crawlId: number;

beforeAll(async () => {
  stack = await start_stack("record-drift", { gateway_host: "127.0.47.1", site: () => serve_test_site("127.0.47.2") });
  const job = await crawl_and_wait(stack.app, stack.projectId, `${stack.site.origin}/`);
  crawlId = job.crawlId!;
});

afterAll(async () => {
  expect(await stack?.stop()).toBe(0);
});

describe("the page's records match the core's answers", () => {
  // Each command with its arguments; a list answer must not be empty, so
  // that its records are compared at all.
  const calls: [string, () => Record<string, unknown>][] = [
    ["get_crawl_job", () => ({ projectId: stack.projectId })],
    ["get_crawl_progress", () => ({ projectId: stack.projectId })],
    ["list_crawls", () => ({ projectId: stack.projectId })],
    ["list_crawl_views", () => ({ projectId: stack.projectId })],
    ["load_crawl_page", () => ({ crawlId, tab: "Internal", issueFilter: "", query: "", sort: "", direction: "", segment: "", offset: 0, limit: 50 })],
    ["load_incoming_links", () => ({ crawlId, url: `${stack.site.origin}/about`, offset: 0, limit: 50 })],
    ["list_recommendations", () => ({ projectId: stack.projectId })],
    ["load_requirements_summary", () => ({ projectId: stack.projectId })],
  ];
  it.each(calls)("%s", async (command, args) => {
    const answer = await stack.command(command, args());
    expect(answer).not.toBeNull();
    if (Array.isArray(answer)) expect(answer.length).toBeGreaterThan(0);
    expect(drift(answer, answer_type(command), command)).toEqual([]);
  });
});
