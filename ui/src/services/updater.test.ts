// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateProgress } from "../api/updates";
import {
  button_busy,
  button_label,
  button_title,
  check_for_update,
  create_update_button,
  message_heading,
  version_label,
  type UpdaterDeps,
  type UpdateView,
} from "./updater";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function model(over: Partial<UpdaterDeps> = {}) {
  const seen: string[] = [];
  const deps: UpdaterDeps = {
    ask: vi.fn(async () => null),
    download_and_install: vi.fn(async () => {}),
    restart: vi.fn(async () => {}),
    log: vi.fn(),
    ...over,
  };
  const button = create_update_button(deps, (view) => seen.push(button_label(view)));
  return { button, deps, seen };
}

describe("update button", () => {
  it("a failed first check shows Unavailable for 4 s, then Check updates; a press checks again", async () => {
    const ask = vi.fn().mockRejectedValueOnce(new Error("This host has no window to update.")).mockResolvedValueOnce(null);
    const { button, deps } = model({ ask });
    button.start();
    expect(button_label(button.view())).toBe("Checking…");
    await vi.advanceTimersByTimeAsync(0);
    expect(button.view().state).toBe("unavailable");
    expect(button.view().message).toBe("");
    expect(deps.log).toHaveBeenCalledWith("Update check unavailable", expect.any(Error));
    await vi.advanceTimersByTimeAsync(3_999);
    expect(button_label(button.view())).toBe("Unavailable");
    await vi.advanceTimersByTimeAsync(1);
    expect(button_label(button.view())).toBe("Check updates");
    button.press();
    await vi.advanceTimersByTimeAsync(0);
    expect(button.view()).toMatchObject({ state: "current", message: "No updates available. You are using the latest available version of Pellark." });
    expect(message_heading(button.view())).toBe("No updates available");
    button.dismiss();
    expect(button.view().message).toBe("");
  });

  it("a check that never answers gives up after 10 s", async () => {
    const { button } = model({ ask: () => new Promise(() => {}) });
    button.start();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(button.view().state).toBe("checking");
    await vi.advanceTimersByTimeAsync(1);
    expect(button.view().state).toBe("unavailable");
  });

  it("downloads with progress, then restarts", async () => {
    let progress: (event: UpdateProgress) => void = () => {};
    let finish: () => void = () => {};
    const { button, deps, seen } = model({
      ask: vi.fn(async () => ({ version: "v0.2.0" })),
      download_and_install: vi.fn((p) => {
        progress = p;
        return new Promise<void>((r) => (finish = r));
      }),
    });
    button.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(button_label(button.view())).toBe("Update to v.0.2.0");
    expect(button_title(button.view())).toBe("Download and install Pellark v.0.2.0");
    button.press();
    expect(button_label(button.view())).toBe("Updating …");
    progress({ event: "Started", data: { contentLength: 400 } });
    progress({ event: "Progress", data: { chunkLength: 101 } });
    expect(button_label(button.view())).toBe("Updating 25%");
    progress({ event: "Progress", data: { chunkLength: 500 } });
    expect(button.view().percent).toBe(100);
    button.press(); // disabled while downloading
    expect(deps.download_and_install).toHaveBeenCalledTimes(1);
    progress({ event: "Finished" });
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(button_label(button.view())).toBe("Restarting…");
    expect(deps.restart).toHaveBeenCalled();
    expect(seen).toContain("Updating 25%");
  });

  it("a download without a length stays at 0 % and a failed download drops the update", async () => {
    let progress: (event: UpdateProgress) => void = () => {};
    let fail: (error: Error) => void = () => {};
    const { button } = model({
      ask: vi.fn(async () => ({ version: "0.3.1" })),
      download_and_install: vi.fn((p) => {
        progress = p;
        return new Promise<void>((_, reject) => (fail = reject));
      }),
    });
    button.press();
    await vi.advanceTimersByTimeAsync(0);
    expect(button.view().message).toBe("Pellark v.0.3.1 is available. Click the update button to download and install it.");
    expect(message_heading(button.view())).toBe("Update available");
    button.press();
    progress({ event: "Started", data: {} });
    progress({ event: "Progress", data: { chunkLength: 50 } });
    expect(button_label(button.view())).toBe("Updating …");
    fail(new Error("signature refused"));
    await vi.advanceTimersByTimeAsync(0);
    expect(button.view()).toMatchObject({
      state: "unavailable",
      update: null,
      message: "Could not check for updates. The update service is temporarily unavailable. Please try again later.",
    });
    expect(message_heading(button.view())).toBe("Unable to check updates");
    expect(button_title(button.view())).toBe("The update service is temporarily unavailable");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(button.view().state).toBe("unavailable"); // only the first check falls back to idle
  });

  it("shares one pending check between callers", async () => {
    let answer: (v: null) => void = () => {};
    const ask = vi.fn(() => new Promise<null>((r) => (answer = r)));
    const first = check_for_update(ask);
    const second = check_for_update(ask);
    expect(ask).toHaveBeenCalledTimes(1);
    answer(null);
    await expect(Promise.all([first, second])).resolves.toEqual([null, null]);
    await check_for_update(async () => null);
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["0.2.0", "v.0.2.0"],
    ["v0.2.0", "v.0.2.0"],
    ["v.0.2.0", "v.0.2.0"],
  ])("version %s shows as %s", (version, shown) => {
    expect(version_label(version)).toBe(shown);
  });

  it("is disabled while checking, downloading or restarting", () => {
    const states: UpdateView["state"][] = ["idle", "checking", "available", "current", "downloading", "restarting", "unavailable"];
    expect(states.filter(button_busy)).toEqual(["checking", "downloading", "restarting"]);
  });
});
