import { act, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport } from "../bridge";
import { UpdateButton } from "./background_slot";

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
