// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
// @ts-expect-error plain JavaScript module without types
import { command_map_source, parse_command_reference, REFERENCE, TARGET } from "../../scripts/command_map.mjs";
import { COMMANDS, type Commands } from "./commands";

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

// The argument types refuse what the core refuses (checked by the type check).
const PAGE: Commands["load_crawl_page"]["args"] = {
  crawlId: 1,
  tab: "Internal",
  issueFilter: "all",
  query: "",
  sort: "position",
  direction: "asc",
  segment: "all",
  offset: 0,
  limit: 50,
};
// @ts-expect-error the core reads every text of a page query; null is refused
export const no_null_text: Commands["load_crawl_page"]["args"] = { ...PAGE, query: null };
// @ts-expect-error a page is a count of rows
export const no_null_limit: Commands["load_crawl_page"]["args"] = { ...PAGE, limit: null };
// A crawl's options may be left out or null; its limit is a count too.
export const crawl_options: Commands["start_crawl_job"]["args"] = { projectId: "p", startUrl: "https://a.test/", limit: 500, options: null };
// @ts-expect-error the core refuses a crawl without a limit
export const no_null_crawl_limit: Commands["start_crawl_job"]["args"] = { ...crawl_options, limit: null };
