import { act, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport } from "../api/transport/bridge";
import { EVENTS } from "../lib/keys";
import { fake_core } from "../test/fake_core";
import { BackgroundLoop } from "./background_slot";
import { UpdateButton } from "./update_button";

describe("BackgroundLoop", () => {
  it("abandons its run on a project change and starts again; stops when unmounted", async () => {
    vi.useFakeTimers();
    const answers: ((id: string) => void)[] = [];
    const core = fake_core({
      load_selected_project: () => new Promise<string>((resolve) => answers.push(resolve)),
      list_local_monitors: () => [],
      list_local_rank_trackers: () => [],
    });
    const listed = () => core.calls.filter((c) => c.command === "list_local_monitors").map((c) => (c.args as { projectId: string }).projectId);
    const view = render(<BackgroundLoop />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(answers).toHaveLength(1);
    act(() => void window.dispatchEvent(new CustomEvent(EVENTS.projectChange, { detail: { projectId: "8" } })));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(answers).toHaveLength(2); // the new loop ran at once
    answers[0]("7");
    answers[1]("8");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(listed()).toEqual(["8"]);
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(answers).toHaveLength(2);
    vi.useRealTimers();
  });
});

describe("UpdateButton", () => {
  it("says Unavailable where the host has no window, then offers a new check", async () => {
    vi.useFakeTimers();
    const headless = { ...memory_transport(), shell: undefined };
    set_transport(headless);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    render(
      <StrictMode>
        <UpdateButton />
      </StrictMode>,
    );
    expect(screen.getByRole("button").textContent).toBe("Checking…");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("button").textContent).toBe("Unavailable");
    expect(screen.getByRole("button").title).toBe("The update service is temporarily unavailable");
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    expect(screen.getByRole("button").textContent).toBe("Check updates");
    vi.useRealTimers();
  });
});
