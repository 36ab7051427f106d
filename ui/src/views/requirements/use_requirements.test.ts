import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clear_cache } from "../../api/transport/cache";
import { NOTICE_EVENT } from "../../lib/notices";
import { forget_signature } from "../../services/requirement_signatures";
import { fake_core, type CommandHandler } from "../../test/fake_core";
import { fake_gateway } from "../../test/fake_gateway";
import { useRequirements } from "./use_requirements";

const ACCESS = { robotsUrl: "https://s.test/robots.txt", robotsStatus: 200, sitemaps: [], botAccess: { GPTBot: false, Googlebot: true }, indexnowHint: false };
const SUMMARY = { urlCount: 4, results: [{ name: "Primary heading", urls: ["https://s.test/a"] }] };

let notices: string[];
const on_notice = (e: Event) => notices.push((e as CustomEvent<{ message: string }>).detail.message);

function setup(handlers: Record<string, CommandHandler> = {}) {
  fake_gateway({ "GET /projects": [{ id: 7, name: "Shop", domain: "https://s.test" }] });
  return fake_core({
    load_requirements_summary: () => SUMMARY,
    inspect_indexer_access: () => ACCESS,
    sync_analysis_findings: () => null,
    ...handlers,
  });
}
const syncs = (core: ReturnType<typeof setup>) => core.calls.filter((c) => c.command === "sync_analysis_findings");
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

describe("the Requirements view's state", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    notices = [];
    window.addEventListener(NOTICE_EVENT, on_notice);
    forget_signature("7");
  });
  afterEach(() => {
    window.removeEventListener(NOTICE_EVENT, on_notice);
    vi.useRealTimers();
    vi.unstubAllGlobals();
    clear_cache();
  });

  it("files the findings once after 750 quiet milliseconds, and not again on reopening", async () => {
    const core = setup();
    const first = renderHook(() => useRequirements("7"));
    await settle();
    expect(first.result.current).toMatchObject({ loading: false, accessSettled: true, access: ACCESS, summary: SUMMARY });
    await act(() => vi.advanceTimersByTimeAsync(749));
    expect(syncs(core)).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(syncs(core)).toHaveLength(1);
    const args = syncs(core)[0].args as { projectId: string; findings: { name: string; urls: string[] }[] };
    expect(args.projectId).toBe("7");
    expect(args.findings).toHaveLength(13);
    expect(args.findings[3]).toMatchObject({ name: "Primary heading", urls: ["https://s.test/a"] });
    expect(args.findings[12]).toMatchObject({ name: "Search and AI crawler access", urls: ["https://s.test/robots.txt"] });
    first.unmount();

    renderHook(() => useRequirements("7"));
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(syncs(core)).toHaveLength(1);
    // The access check was served from its 5-minute cache.
    expect(core.calls.filter((c) => c.command === "inspect_indexer_access")).toHaveLength(1);
  });

  it("files nothing without crawled URLs", async () => {
    const core = setup({ load_requirements_summary: () => ({ urlCount: 0, results: [] }) });
    renderHook(() => useRequirements("7"));
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(syncs(core)).toHaveLength(0);
  });

  it("warns about a failed access check and files with the evidence it has", async () => {
    const core = setup({
      inspect_indexer_access: () => {
        throw new Error("robots.txt timed out");
      },
    });
    const { result } = renderHook(() => useRequirements("7"));
    await settle();
    expect(result.current).toMatchObject({ access: null, accessSettled: true });
    expect(notices).toContain("Indexer access check could not be refreshed: robots.txt timed out");
    await act(() => vi.advanceTimersByTimeAsync(750));
    expect((syncs(core)[0].args as { findings: unknown[] }).findings).toHaveLength(12);
  });

  it("forgets a failed sync so the next visit files again; Recheck bypasses the caches", async () => {
    let fail = true;
    const core = setup({
      sync_analysis_findings: () => {
        if (fail) throw new Error("database is locked");
        return null;
      },
    });
    const { result } = renderHook(() => useRequirements("7"));
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(750));
    expect(notices).toContain("Requirements loaded locally, but findings could not be synchronized: database is locked");
    fail = false;
    act(() => result.current.recheck());
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(750));
    expect(syncs(core)).toHaveLength(2);
    expect(core.calls.filter((c) => c.command === "inspect_indexer_access")).toHaveLength(2);
  });
});
