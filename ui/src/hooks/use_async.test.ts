import { act, renderHook } from "@testing-library/react";
import { expect, it } from "vitest";
import { useAsync } from "./use_async";

it("aborts a load once its answer would be dropped: a newer load, or the component gone", async () => {
  const signals: AbortSignal[] = [];
  const { result, rerender, unmount } = renderHook(({ key }) => useAsync((signal) => (signals.push(signal), new Promise<string>(() => {})), [key]), {
    initialProps: { key: "a" },
  });
  rerender({ key: "b" });
  expect(signals.map((s) => s.aborted)).toEqual([true, false]);
  await act(async () => void result.current.reload());
  expect(signals.map((s) => s.aborted)).toEqual([true, true, false]);
  unmount();
  expect(signals.every((s) => s.aborted)).toBe(true);
});
