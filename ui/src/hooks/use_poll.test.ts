import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderHook } from "@testing-library/react";
import { usePoll } from "./use_poll";

describe("usePoll", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("passes the first delay on to the loop and stops when unmounted", async () => {
    const round = vi.fn(() => Promise.resolve("a"));
    const { unmount } = renderHook(() => usePoll(round, () => {}, { intervalMs: 500, firstDelayMs: 200 }, []));
    await vi.advanceTimersByTimeAsync(199);
    expect(round).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(round).toHaveBeenCalledTimes(1);
    unmount();
    await vi.advanceTimersByTimeAsync(2000);
    expect(round).toHaveBeenCalledTimes(1);
  });
});
