// The shell's side of the onboarding gate and the notifications panel, with
// stand-ins for the two components.
import { act, configure, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { memory_transport, set_transport } from "../api/transport/bridge";
import { clear_cache } from "../api/transport/cache";
import { Shell } from "./Shell";
import { fake_gateway, reply } from "../test/fake_gateway";

// The workspace loads through several answers; a loaded machine is slow.
configure({ asyncUtilTimeout: 5000 });

const gate = vi.hoisted(() => ({ mounts: 0, report: (_open: boolean) => {}, projectIds: [] as string[] }));
const panel = vi.hoisted(() => ({ shown: [] as boolean[], close: () => {} }));

vi.mock("./onboarding_slot", () => ({
  OnboardingGate: (props: { projectId: string; onOpenChange: (open: boolean) => void }) => {
    gate.report = props.onOpenChange;
    gate.projectIds.push(props.projectId);
    useEffect(() => {
      gate.mounts++;
    }, []);
    return null;
  },
}));

vi.mock("./notifications_slot", () => ({
  notifications_label: (unread: number) => (unread > 0 ? `Notifications, ${unread} unread` : "Notifications"),
  NotificationsPanel: (props: { shown: boolean; onClose: () => void; onUnreadChange: (n: number) => void }) => {
    panel.shown.push(props.shown);
    panel.close = props.onClose;
    useEffect(() => props.onUnreadChange(3), [props]);
    return props.shown ? <div role="dialog" aria-label="Notifications panel" /> : null;
  },
}));

beforeEach(() => {
  window.PELLARK_CONFIG = { gatewayOrigin: "https://gw.test" };
  clear_cache();
  localStorage.setItem("pellark-token", "tok");
  set_transport(memory_transport({ load_selected_project: () => "1" }));
  fake_gateway({
    "GET /auth/me": reply(200, { name: "Demo", mustChangePassword: false }),
    "GET /projects": reply(200, [{ id: 1, name: "Demo", domain: "demo.test" }]),
    "GET /settings": reply(500, { error: "later" }),
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.PELLARK_CONFIG;
});

it("makes the workspace inert while the onboarding gate is open, and remounts the gate on project events", async () => {
  render(<Shell />);
  await screen.findByText("Overview is not available yet");
  expect(gate.projectIds.at(-1)).toBe("1");
  const sidebar = screen.getByRole("complementary", { name: "Navigation" });
  const main = document.querySelector(".main")!;
  act(() => gate.report(true));
  for (const part of [sidebar, main]) {
    expect(part).toHaveAttribute("inert");
    expect(part).toHaveAttribute("aria-hidden", "true");
  }
  act(() => gate.report(false));
  expect(main).not.toHaveAttribute("inert");
  expect(main).not.toHaveAttribute("aria-hidden");

  const before = gate.mounts;
  act(() => {
    window.dispatchEvent(new CustomEvent("seo-project-deleted", { detail: { projectId: "1", nextProjectId: "" } }));
  });
  expect(gate.mounts).toBe(before + 1);
});

it("shows the unread count on the bell, which opens and closes the panel", async () => {
  render(<Shell />);
  await screen.findByText("Overview is not available yet");
  const bell = screen.getByRole("button", { name: "Notifications, 3 unread" });
  expect(bell).toHaveTextContent("3");
  expect(panel.shown.at(-1)).toBe(false);
  await userEvent.click(bell);
  expect(screen.getByRole("dialog", { name: "Notifications panel" })).toBeInTheDocument();
  act(() => panel.close());
  expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  expect(bell).toHaveFocus();
});
