import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { memory_transport, set_transport, type CommandArgs, type MemoryTransport } from "../../../api/transport/bridge";
import type { CrawlRow } from "../../../records";
import { clear_cache, put_result } from "../../../api/transport/cache";
import { EXPORT_PART_CHARS } from "../../../services/export";
import { table_export } from "../../../lib/export_files";
import { write_crawl_export } from "./crawl_export";
import type { ExportBuilder } from "./review_exports";

// A stored crawl of `count` rows whose export lines are long, so that the
// file spans several parts; each row gives two lines, and the builder's
// finish gives one more.
const LINE_CHARS = 9_000;
const rows = (count: number) => Array.from({ length: count }, (_, i) => ({ url: `https://site.test/${i}` }) as CrawlRow);
const builder = (): ExportBuilder => ({
  title: "Links",
  fileName: "links",
  headers: ["From", "Text"],
  add: (page) =>
    page.flatMap((r) => [
      [r.url, "é".repeat(LINE_CHARS)],
      [r.url, "😀"],
    ]),
  finish: () => [["end", null]],
});
const expected_lines = (count: number) => [...builder().add(rows(count)), ["end", null]];

describe("write_crawl_export", () => {
  let core: MemoryTransport;
  let staged: string[];
  let ids = 0;

  beforeEach(() => {
    staged = [];
    put_result("remote:export-projects", []);
    core = memory_transport({
      load_crawl_page: (args: CommandArgs) => {
        const { offset, limit } = args as { offset: number; limit: number };
        return { rows: rows(600).slice(offset, offset + limit), total: 600 };
      },
      load_project_export_settings: () => ({ saveToDirectory: true, directory: "/exports" }),
      begin_export_parts: () => String(++ids).padStart(32, "0"),
      add_export_part: (args: CommandArgs) => {
        const { index, content } = args as { index: number; content: string };
        expect(index).toBe(staged.length);
        staged.push(content);
        return 0;
      },
      drop_export_parts: () => null,
      export_analysis_file: (args: CommandArgs) => `/exports/${(args as { fileName: string }).fileName}`,
    });
    set_transport(core);
  });
  afterEach(() => clear_cache());

  it.each(["csv", "json"] as const)("%s: sends the text in parts as the rows arrive; the parts and the rest are the whole file", async (format) => {
    const file = await write_crawl_export("1", builder(), { stored: 3 }, format);
    const final = core.calls.find((c) => c.command === "export_analysis_file")!.args as { content: string; partsId: string };
    expect(final.partsId).toBe(String(ids).padStart(32, "0"));
    expect(file!.content).toBe(final.content);
    expect(staged.join("") + final.content).toBe(table_export("Links", ["From", "Text"], expected_lines(600), format).content);
    // Parts of about EXPORT_PART_CHARS each, the first sent before the last page was read.
    expect(staged.length).toBeGreaterThanOrEqual(4);
    for (const part of staged) expect(part.length).toBeLessThan(EXPORT_PART_CHARS + 30 * (LINE_CHARS + 100));
    const commands = core.calls.map((c) => c.command);
    expect(commands.indexOf("add_export_part")).toBeLessThan(commands.lastIndexOf("load_crawl_page"));
    expect(commands).not.toContain("drop_export_parts");
  });

  it("sends a small file in one call, as before", async () => {
    const file = await write_crawl_export("1", builder(), rows(3), "csv");
    expect(core.calls.map((c) => c.command)).not.toContain("begin_export_parts");
    expect(core.calls.at(-1)).toEqual({
      command: "export_analysis_file",
      args: { projectId: "1", fileName: "links.csv", content: file!.content },
    });
    expect(file!.content).toBe(table_export("Links", ["From", "Text"], expected_lines(3), "csv").content);
  });

  it("drops the parts sent when cancelled, and writes nothing", async () => {
    const controller = new AbortController();
    const run = write_crawl_export("1", builder(), { stored: 3 }, "csv", {
      signal: controller.signal,
      onProgress: (done) => void (done >= 500 && controller.abort()),
    });
    await expect(run).rejects.toThrow("Cancelled");
    expect(staged.length).toBeGreaterThan(0);
    await expect
      .poll(() => core.calls.filter((c) => c.command === "drop_export_parts").map((c) => c.args))
      .toEqual([{ partsId: String(ids).padStart(32, "0") }]);
    expect(core.calls.map((c) => c.command)).not.toContain("export_analysis_file");
  });
});
