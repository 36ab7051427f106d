import { renderHook } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { memory_transport, set_transport } from "../api/transport/bridge";
import { useOpenUrl } from "./use_open_url";

it("hands https addresses to the system opener and reports a refused one to the newest report, or drops it", async () => {
  const transport = memory_transport({});
  set_transport(transport);
  const first = vi.fn();
  const second = vi.fn();
  const { result, rerender } = renderHook(({ report }) => useOpenUrl(report), { initialProps: { report: first as ((e: unknown) => void) | undefined } });
  const open = result.current;
  await open("https://site.test/a");
  expect(transport.opened).toEqual(["https://site.test/a"]);

  rerender({ report: second });
  expect(result.current).toBe(open);
  await open("http://site.test/b");
  expect(first).not.toHaveBeenCalled();
  expect(second).toHaveBeenCalledWith(expect.any(Error));

  rerender({ report: undefined });
  await expect(open("javascript:alert(1)")).resolves.toBeUndefined();
  expect(transport.opened).toEqual(["https://site.test/a"]);
});
