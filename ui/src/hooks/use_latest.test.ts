import { renderHook } from "@testing-library/react";
import { expect, it } from "vitest";
import { useLatest } from "./use_latest";

it("keeps only the newest load current, and none once unmounted", () => {
  const { result, unmount } = renderHook(() => useLatest());
  const first = result.current();
  expect(first()).toBe(true);
  const second = result.current();
  expect([first(), second()]).toEqual([false, true]);
  unmount();
  expect(second()).toBe(false);
});
