import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { memory_transport, set_transport } from "../../api/transport/bridge";
import { EVENTS } from "../../lib/keys";
import { fake_gateway } from "../../test/fake_gateway";
import { SettingsTab } from "./SettingsTab";
import { GOOGLE_WAIT_MS } from "./use_settings_tab";

const USAGE = {
  processCpuPercent: 12.34,
  processMemoryBytes: 1536,
  systemMemoryUsedBytes: 10240,
  systemMemoryTotalBytes: 20480,
  localDatabaseBytes: 0,
  appDataBytes: 2048,
  diskAvailableBytes: 1024 ** 3,
  diskTotalBytes: 4 * 1024 ** 3,
  logicalCpuCount: 8,
};

beforeEach(() => {
  window.PELLARK_CONFIG = { gatewayOrigin: "https://gw.test" };
  vi.useFakeTimers({ shouldAdvanceTime: true });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.PELLARK_CONFIG;
});

it("the Google wait polls the status until both services connect, then announces the change; usage figures show", async () => {
  let polls = 0;
  const disconnected = { gsc: { connected: false }, ga4: { connected: false } };
  fake_gateway({
    "GET /integrations/google/status": () => (++polls > 3 ? { gsc: { connected: true }, ga4: { connected: true } } : disconnected),
    "GET /integrations/google/start": { url: "https://gw.test/oauth/google/consent?state=x" },
    "GET /settings": { timeout: 30, other: "kept" },
  });
  const transport = memory_transport({ get_system_usage: () => USAGE });
  set_transport(transport);
  const changed = vi.fn();
  window.addEventListener(EVENTS.googleAccountChange, changed);
  render(<SettingsTab />);

  expect(await screen.findByText("Not connected")).toBeInTheDocument();
  expect(await screen.findByText("12.3%")).toBeInTheDocument();
  expect(screen.getByText("Application process · 8 logical cores")).toBeInTheDocument();
  expect(screen.getByText("1.5 KB")).toBeInTheDocument();
  expect(screen.getByText("3.0 GB used of 4.0 GB")).toBeInTheDocument();
  await waitFor(() => expect(screen.getByLabelText("Request timeout")).toHaveValue(30));

  await act(async () => screen.getByRole("button", { name: "Connect Google account" }).click());
  expect(await screen.findByRole("button", { name: "Waiting for Google…" })).toBeDisabled();
  expect(transport.opened).toEqual(["https://gw.test/oauth/google/consent?state=x"]);
  for (let i = 0; i < 3 && changed.mock.calls.length === 0; i++) {
    await act(() => vi.advanceTimersByTimeAsync(GOOGLE_WAIT_MS));
  }
  await waitFor(() => expect(changed).toHaveBeenCalled());
  expect(screen.getByText("Connected")).toBeInTheDocument();
  expect(screen.queryByRole("button", { name: "Stop waiting" })).toBeNull();
  // Connected, the button offers what it does now: a new consent.
  expect(screen.getByRole("button", { name: "Reconnect Google account" })).toBeEnabled();
  expect(screen.queryByRole("button", { name: "Connect Google account" })).toBeNull();
  window.removeEventListener(EVENTS.googleAccountChange, changed);
});

it("keeps crawler defaults typed before the settings arrive, shows the others from the settings, and saves both", async () => {
  let arrive: (settings: Record<string, unknown>) => void = () => undefined;
  const held = new Promise<Record<string, unknown>>((resolve) => (arrive = resolve));
  const calls = fake_gateway({
    "GET /integrations/google/status": { gsc: { connected: false }, ga4: { connected: false } },
    "GET /settings": () => held,
    "PUT /settings": () => calls.at(-1)!.body,
  });
  set_transport(memory_transport({ get_system_usage: () => USAGE }));
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  render(<SettingsTab />);
  const agent = screen.getByLabelText("User agent");
  await user.clear(agent);
  await user.type(agent, "TypedBot/1.0");
  arrive({ userAgent: "StoredBot/2.0", timeout: 45, other: "kept" });
  await waitFor(() => expect(screen.getByLabelText("Request timeout")).toHaveValue(45));
  expect(agent).toHaveValue("TypedBot/1.0");

  await user.click(screen.getByRole("button", { name: "Save settings" }));
  await waitFor(() => expect(calls.some((c) => c.route === "PUT /settings")).toBe(true));
  expect(calls.find((c) => c.route === "PUT /settings")?.body).toMatchObject({ userAgent: "TypedBot/1.0", timeout: 45, other: "kept" });
  expect(await screen.findByRole("button", { name: "Saved" })).toBeInTheDocument();
  expect(agent).toHaveValue("TypedBot/1.0");
});
