import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { EVENTS, PASSWORD_CHANGE_KEY, TOKEN_KEY } from "../../lib/keys";
import { fake_gateway } from "../../test/fake_gateway";
import { ProfileTab } from "./ProfileTab";

const ME = { name: "Demo User", email: "demo@pellark.test", role: "Owner" };
const SESSIONS = [
  {
    id: 1,
    token: "ses_here",
    userAgent: "This browser",
    ipAddress: "127.0.0.1",
    current: true,
    createdAt: "2026-12-01T10:00:00Z",
    lastSeenAt: "2026-12-14T10:00:00Z",
  },
  { id: 2, token: "ses_laptop", userAgent: "Laptop", ipAddress: "", current: false, createdAt: "2026-12-02T10:00:00Z", lastSeenAt: "2026-12-14T11:00:00Z" },
];

beforeEach(() => {
  window.PELLARK_CONFIG = { gatewayOrigin: "https://gw.test" };
  localStorage.setItem(TOKEN_KEY, "pgw_secret");
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.PELLARK_CONFIG;
});

it("lists sessions newest first and removing the current one signs out once the server confirms", async () => {
  const calls = fake_gateway({ "GET /auth/me": ME, "GET /auth/sessions": SESSIONS, "DELETE /auth/sessions/ses_here": undefined });
  const ended = vi.fn();
  window.addEventListener(EVENTS.authExpired, ended);
  render(<ProfileTab />);
  expect(await screen.findByText("Laptop")).toBeInTheDocument();
  const rows = screen.getAllByRole("row").slice(1);
  expect(rows.map((r) => within(r).getAllByRole("cell")[0].textContent)).toEqual(["Laptop", "This browser"]);
  expect(screen.getByText("IP unavailable")).toBeInTheDocument();

  await userEvent.click(screen.getByRole("button", { name: "Delete current session and sign out" }));
  const dialog = screen.getByRole("dialog", { name: "Sign out of this session?" });
  expect(dialog).toHaveTextContent("This is your current session. Removing it will sign you out of Pellark.");
  await userEvent.click(within(dialog).getByRole("button", { name: "Remove and sign out" }));
  await waitFor(() => expect(ended).toHaveBeenCalledTimes(1));
  // By handle, never by the bearer secret; no logout request.
  expect(calls.filter((c) => c.method !== "GET").map((c) => `${c.method} ${c.path}`)).toEqual(["DELETE /auth/sessions/ses_here"]);
  expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
  window.removeEventListener(EVENTS.authExpired, ended);
});

it("unequal new passwords send nothing; a change clears the fields and the change-required mark", async () => {
  const calls = fake_gateway({ "GET /auth/me": ME, "GET /auth/sessions": [], "PUT /auth/password": undefined });
  localStorage.setItem(PASSWORD_CHANGE_KEY, "true");
  render(<ProfileTab />);
  expect(await screen.findByText("No active sessions found.")).toBeInTheDocument();
  const form = screen.getByRole("form", { name: "Change password" });
  await userEvent.type(within(form).getByLabelText("Current password"), "Old-Password-1");
  await userEvent.type(within(form).getByLabelText("New password"), "New-Password-123");
  await userEvent.type(within(form).getByLabelText("Confirm new password"), "New-Password-124");
  await userEvent.click(within(form).getByRole("button", { name: "Change password" }));
  expect(await within(form).findByText("Passwords do not match")).toBeInTheDocument();
  expect(calls.some((c) => c.method === "PUT")).toBe(false);

  await userEvent.clear(within(form).getByLabelText("Confirm new password"));
  await userEvent.type(within(form).getByLabelText("Confirm new password"), "New-Password-123");
  await userEvent.click(within(form).getByRole("button", { name: "Change password" }));
  expect(await within(form).findByText("Password changed successfully")).toBeInTheDocument();
  expect(calls.find((c) => c.method === "PUT")?.body).toEqual({ currentPassword: "Old-Password-1", newPassword: "New-Password-123" });
  expect(within(form).getByLabelText("New password")).toHaveValue("");
  expect(localStorage.getItem(PASSWORD_CHANGE_KEY)).toBeNull();
});

it("keeps a name typed before the account arrives, saves it and tells the sidebar", async () => {
  let arrive: (me: typeof ME) => void = () => undefined;
  const held = new Promise<typeof ME>((resolve) => (arrive = resolve));
  const calls = fake_gateway({ "GET /auth/me": () => held, "GET /auth/sessions": [], "PUT /auth/profile": { ...ME, name: "Riley Quinn" } });
  const saved = vi.fn();
  window.addEventListener(EVENTS.profileSaved, saved);
  render(<ProfileTab />);
  const field = screen.getByLabelText("Display name");
  await userEvent.type(field, "Riley Quinn");
  arrive(ME);
  expect(await screen.findByText("Demo User")).toBeInTheDocument();
  expect(field).toHaveValue("Riley Quinn");
  await userEvent.click(screen.getByRole("button", { name: "Save profile" }));
  await waitFor(() => expect(saved).toHaveBeenCalledTimes(1));
  expect(calls.find((c) => c.method === "PUT")?.body).toEqual({ name: "Riley Quinn" });
  expect((saved.mock.calls[0][0] as CustomEvent<{ name: string }>).detail.name).toBe("Riley Quinn");
  window.removeEventListener(EVENTS.profileSaved, saved);
});
