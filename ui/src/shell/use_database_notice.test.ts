import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { memory_transport, set_transport } from "../api/transport/bridge";
import { NOTICE_EVENT, type NoticeDetail } from "../lib/notices";
import { useDatabaseNotice } from "./use_database_notice";

afterEach(() => set_transport(null));

function notices(): { seen: NoticeDetail[]; stop: () => void } {
  const seen: NoticeDetail[] = [];
  const listener = (event: Event) => seen.push((event as CustomEvent<NoticeDetail>).detail);
  window.addEventListener(NOTICE_EVENT, listener);
  return { seen, stop: () => window.removeEventListener(NOTICE_EVENT, listener) };
}

it("shows the core's damage text as an error notice, found before the page asked or reported later", async () => {
  const damaged = "The database file /data/pellark.sqlite3 is damaged (page 3 is never used).";
  const { seen, stop } = notices();
  let answer: string | null = damaged;
  const transport = memory_transport({ get_database_damage: () => answer });
  set_transport(transport);
  const first = renderHook(() => useDatabaseNotice());
  await act(async () => {});
  expect(seen).toEqual([{ message: damaged, level: "error" }]);
  first.unmount();

  // A sound file says nothing until the core pushes its finding; a payload
  // without a text is ignored.
  answer = null;
  seen.length = 0;
  const second = renderHook(() => useDatabaseNotice());
  await act(async () => {});
  expect(seen).toEqual([]);
  act(() => transport.emit("database-damaged", { other: 1 }));
  act(() => transport.emit("database-damaged", { message: damaged }));
  expect(seen).toEqual([{ message: damaged, level: "error" }]);
  second.unmount();
  act(() => transport.emit("database-damaged", { message: damaged }));
  expect(seen).toHaveLength(1);
  stop();
});
