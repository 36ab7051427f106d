import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
// @ts-expect-error plain JavaScript module without types
import { command_map_source, parse_command_reference, REFERENCE, TARGET } from "../../scripts/command_map.mjs";
import { COMMANDS } from "./commands";

describe("the command map", () => {
  it("is what the generator writes from the core's command reference", () => {
    const expected = command_map_source(readFileSync(REFERENCE, "utf8"));
    expect(readFileSync(TARGET, "utf8"), "run `node ui/scripts/command_map.mjs`").toBe(expected);
  });

  it("reads names, modes and argument keys from the reference rows", () => {
    const table = "| command | mode | arguments |\n|---|---|---|\n| `a_b` | now | — |\n| `c` | task | `x`, `yZ` |\n";
    expect(parse_command_reference(table)).toEqual([
      { name: "a_b", mode: "now", keys: [] },
      { name: "c", mode: "task", keys: ["x", "yZ"] },
    ]);
    expect(() => parse_command_reference("# nothing")).toThrow(/no command rows/);
  });

  it("holds every command of the core once", () => {
    expect(COMMANDS.list_crawls).toEqual({ mode: "now", keys: ["projectId"] });
    expect(COMMANDS.load_crawl_page.keys).toEqual(["crawlId", "tab", "issueFilter", "query", "sort", "direction", "segment", "offset", "limit"]);
  });
});
