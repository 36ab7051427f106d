// @vitest-environment node
import { fnv1a, fnv1a_base36 } from "./fnv1a";
import { format_stored_time, stored_time_iso, stored_time_ms } from "./stored_time";
import { format_number, format_percent } from "./format";
import { batches_by_source, findings_sink, send_finding_batches } from "./findings";
import type { RequirementFindingInput } from "../records";

describe("fnv1a", () => {
  it.each([
    ["", 2166136261, "ztntfp"],
    ["a", 3826002220, "1r9wi7g"],
    ["zażółć", 995737850, (995737850).toString(36)],
  ])("hashes %j", (text, n, b36) => {
    expect(fnv1a(text)).toBe(n);
    expect(fnv1a_base36(text)).toBe(b36);
  });

  it("hashes UTF-16 code units, so a surrogate pair counts as two", () => {
    expect(fnv1a("😀")).toBe(fnv1a("\ud83d\ude00"));
    expect(fnv1a("😀")).not.toBe(fnv1a("\ud83d"));
  });
});

describe("stored times", () => {
  it.each([
    ["2026-01-31 08:15:00", "2026-01-31T08:15:00Z", Date.UTC(2026, 0, 31, 8, 15, 0)],
    [" 2026-01-31 23:59:59 ", "2026-01-31T23:59:59Z", Date.UTC(2026, 0, 31, 23, 59, 59)],
  ])("reads %j as UTC", (stored, iso, ms) => {
    expect(stored_time_iso(stored)).toBe(iso);
    expect(stored_time_ms(stored)).toBe(ms);
  });

  it.each([null, undefined, "", "   ", "yesterday"])("gives nothing for %j", (stored) => {
    expect(stored_time_ms(stored)).toBeNull();
    expect(format_stored_time(stored)).toBe("");
  });
});

describe("number texts", () => {
  it.each([
    [3.456, 1, "3.5"],
    [12.5, 0, "13"],
    [100, 0, "100"],
    [NaN, 1, "0.0"],
    [undefined, 0, "0"],
    ["7.25", 1, "7.3"],
  ])("format_number(%j, %d) = %j", (value, decimals, text) => {
    expect(format_number(value, decimals)).toBe(text);
  });

  it("writes percentages with one decimal by default", () => {
    expect(format_percent(-15.04)).toBe("-15.0%");
    expect(format_percent(null)).toBe("0.0%");
  });
});

describe("findings sender", () => {
  const f = (source: string, name: string): RequirementFindingInput => ({ source, name, severity: "High", fix: "", urls: ["u"] });

  it("groups by source in order of first appearance", () => {
    const batches = batches_by_source([f("B", "1"), f("A", "2"), f("B", "3")]);
    expect(batches.map((b) => b.map((x) => x.name))).toEqual([["1", "3"], ["2"]]);
  });

  it("sends one call per batch, each after the previous one finished", async () => {
    const log: string[] = [];
    const sync = async (args: { projectId: string; findings: RequirementFindingInput[] }) => {
      log.push(`start ${args.projectId} ${args.findings[0].source}`);
      await new Promise((r) => setTimeout(r, 5));
      log.push(`end ${args.findings[0].source}`);
    };
    const calls = await send_finding_batches(7, [[f("A", "1")], [], [f("B", "2")]], sync);
    expect(calls).toBe(2);
    expect(log).toEqual(["start 7 A", "end A", "start 7 B", "end B"]);
  });

  it.each([null, undefined, "", "  "])("sends nothing without a project id (%j)", async (id) => {
    const sync = vi.fn(async () => undefined);
    expect(await send_finding_batches(id, [[f("A", "1")]], sync)).toBe(0);
    expect(sync).not.toHaveBeenCalled();
  });

  it("stops at a failed call and reports it", async () => {
    const sync = vi.fn(async () => {
      throw new Error("Query returned no rows");
    });
    await expect(send_finding_batches("3", [[f("A", "1")], [f("B", "2")]], sync)).rejects.toThrow("Query returned no rows");
    expect(sync).toHaveBeenCalledTimes(1);
  });

  it("binds a project for the analyses' send functions", async () => {
    const sync = vi.fn(async () => undefined);
    await findings_sink(9, sync)([f("A", "1")]);
    await findings_sink(null, sync)([f("A", "1")]);
    expect(sync).toHaveBeenCalledTimes(1);
    expect(sync).toHaveBeenCalledWith({ projectId: "9", findings: [f("A", "1")] });
  });
});
