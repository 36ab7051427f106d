import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { useConnection } from "./use_connection";

afterEach(() => vi.useRealTimers());

it("follows the probe every interval and the browser's offline and online events", async () => {
  vi.useFakeTimers();
  const answers: ((ok: boolean) => void)[] = [];
  const probe = vi.fn(() => new Promise<boolean>((resolve) => answers.push(resolve)));
  const { result } = renderHook(() => useConnection(probe, 10_000));
  expect(result.current).toBe("checking");
  await act(async () => answers.shift()!(true));
  expect(result.current).toBe("online");

  await act(async () => vi.advanceTimersByTime(10_000));
  expect(probe).toHaveBeenCalledTimes(2);
  await act(async () => answers.shift()!(false));
  expect(result.current).toBe("offline");

  // A probe still running when the browser goes offline cannot undo it.
  await act(async () => vi.advanceTimersByTime(10_000));
  act(() => void window.dispatchEvent(new Event("offline")));
  expect(result.current).toBe("offline");
  await act(async () => answers.shift()!(true));
  expect(result.current).toBe("offline");

  act(() => void window.dispatchEvent(new Event("online")));
  expect(result.current).toBe("checking");
  await act(async () => answers.shift()!(true));
  expect(result.current).toBe("online");
});
