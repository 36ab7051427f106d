// Writes the page's typed command map (ui/src/api/commands.ts) from the
// command reference (docs/COMMANDS.md), which the core generates from its own
// command table and a core test keeps current. Each command gets its mode and
// its argument keys in decoding order; the type of each argument key and each
// command's answer come from ui/src/api/command_types.ts.
//
//   node ui/scripts/command_map.mjs            rewrite ui/src/api/commands.ts
//   node ui/scripts/command_map.mjs --check    fail when it differs
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

// A row of the core's commands. The desktop window's own commands
// ("shell:…", a table of their own) do not match: the page calls them
// through the bridge's shell, not the command map.
const ROW = /^\| `([a-z0-9_]+)` \| (now|task) \| (.*) \|$/;

// The commands of the reference, in table order.
export function parse_command_reference(markdown) {
  const commands = [];
  for (const line of markdown.split("\n")) {
    const match = ROW.exec(line);
    if (!match) continue;
    const keys = match[3] === "—" ? [] : match[3].split(", ").map((key) => key.replace(/^`|`$/g, ""));
    commands.push({ name: match[1], mode: match[2], keys });
  }
  if (commands.length === 0) throw new Error("no command rows found in the command reference");
  return commands;
}

export function command_map_source(markdown) {
  const commands = parse_command_reference(markdown);
  const out = [
    "// Generated from docs/COMMANDS.md by ui/scripts/command_map.mjs; do not edit.",
    "// A test fails when this file differs from what the script writes.",
    'import type { Args, Results } from "./command_types";',
    "",
    "// Every command of the core: its mode and its argument keys in decoding order.",
    "export const COMMANDS = {",
    ...commands.map((c) => `  ${c.name}: { mode: "${c.mode}", keys: [${c.keys.map((k) => `"${k}"`).join(", ")}] },`),
    "} as const;",
    "",
    "export type CommandName = keyof typeof COMMANDS;",
    "",
    "// Command name -> its arguments and its answer.",
    "export interface Commands {",
    ...commands.map((c) => {
      const keys = c.keys.length ? c.keys.map((k) => `"${k}"`).join(" | ") : "never";
      return `  ${c.name}: { args: Args<${keys}, "${c.name}">; result: Results["${c.name}"] };`;
    }),
    "}",
    "",
  ];
  return out.join("\n");
}

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REFERENCE = path.resolve(HERE, "../../docs/COMMANDS.md");
export const TARGET = path.resolve(HERE, "../src/api/commands.ts");

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const source = command_map_source(readFileSync(REFERENCE, "utf8"));
  if (process.argv.includes("--check")) {
    if (readFileSync(TARGET, "utf8") !== source) {
      console.error("ui/src/api/commands.ts is out of date: run `node ui/scripts/command_map.mjs`");
      process.exit(1);
    }
  } else {
    writeFileSync(TARGET, source);
  }
}
