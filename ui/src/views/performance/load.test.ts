import { describe, expect, it } from "vitest";
import { fake_core } from "../../test/fake_core";
import { load_history } from "./load";
import { test_history_entry } from "./test_report";

describe("load_history", () => {
  it("reads the history in pages, newest first, the project's own host only", async () => {
    const entries = Array.from({ length: 230 }, (_, i) =>
      test_history_entry(230 - i, i % 10 === 0 ? "https://elsewhere.test/" : `https://www.shop.test/p${i}`, "mobile"),
    );
    const core = fake_core({
      list_local_lighthouse_measurements: (args) => {
        const { offset, limit } = args as { offset: number; limit: number };
        return entries.slice(offset, offset + limit);
      },
    });
    const records = await load_history("1", "https://shop.test");
    expect(core.calls.map((c) => (c.args as { offset: number }).offset)).toEqual([0, 100, 200, 300, 400]);
    expect(records).toHaveLength(207);
    expect(records[0].reportId).toBe(229);
    expect(records.at(-1)!.reportId).toBe(1);
  });

  it("asks for one page when the first is not full", async () => {
    const core = fake_core({ list_local_lighthouse_measurements: () => [test_history_entry(1, "https://shop.test/", "mobile")] });
    expect(await load_history("1", "https://shop.test")).toHaveLength(1);
    expect(core.calls).toHaveLength(1);
  });
});
