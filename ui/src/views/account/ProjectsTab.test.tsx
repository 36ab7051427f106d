import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { memory_transport, set_transport } from "../../api/transport/bridge";
import { EVENTS } from "../../lib/keys";
import { NOTICE_EVENT } from "../../lib/notices";
import { fake_gateway } from "../../test/fake_gateway";
import { ProjectsTab } from "./ProjectsTab";

// Whether the host shows folder dialogs (the headless host does not).
const dialogs = vi.hoisted(() => ({ present: true }));
vi.mock("../../config", async (actual) => ({
  ...(await actual<typeof import("../../config")>()),
  host_has_dialogs: () => dialogs.present,
}));

const A = { id: 1, name: "Alpha", domain: "https://alpha.test", language: "English", market: "Global" };
const B = { id: 2, name: "Beta", domain: "https://beta.test", language: "English", market: "Global" };

beforeEach(() => {
  window.PELLARK_CONFIG = { gatewayOrigin: "https://gw.test" };
});

afterEach(() => {
  dialogs.present = true;
  vi.unstubAllGlobals();
  delete window.PELLARK_CONFIG;
});

it("deleting the selected project selects the next one, reports a failed clean-up, and sends the events in order", async () => {
  const calls = fake_gateway({ "GET /projects": [A, B], "DELETE /projects/1": undefined });
  const transport = memory_transport({
    load_project_google_properties: ({ projectId }: { projectId?: string }) => ({
      gscProperty: projectId === "1" ? "sc-domain:alpha.test" : "",
      ga4Property: "",
    }),
    delete_project_data: () => {
      throw new Error("database is locked");
    },
    load_selected_project: () => "1",
    save_selected_project: () => null,
  } as never);
  set_transport(transport);
  localStorage.setItem("seo-onboarding-serp-1", "true");
  const events: [string, unknown][] = [];
  const record = (name: string) => (e: Event) => events.push([name, (e as CustomEvent).detail]);
  for (const name of [EVENTS.projectDeleted, EVENTS.projectChange, NOTICE_EVENT]) window.addEventListener(name, record(name));

  render(<ProjectsTab />);
  expect(await screen.findByText("1/2")).toBeInTheDocument();
  await userEvent.click(screen.getByRole("button", { name: "Delete Alpha" }));
  const dialog = screen.getByRole("dialog", { name: "Delete project?" });
  await userEvent.click(within(dialog).getByRole("button", { name: "Delete permanently" }));

  await waitFor(() => expect(screen.queryByRole("button", { name: "Delete Alpha" })).toBeNull());
  expect(calls.some((c) => c.method === "DELETE" && c.path === "/projects/1")).toBe(true);
  expect(transport.calls.find((c) => c.command === "save_selected_project")?.args).toEqual({ projectId: "2" });
  expect(localStorage.getItem("seo-onboarding-serp-1")).toBeNull();
  expect(events).toEqual([
    [EVENTS.projectDeleted, { projectId: "1", nextProjectId: "2" }],
    [EVENTS.projectChange, { projectId: "2" }],
    [NOTICE_EVENT, { message: "Project was deleted, but some local data could not be removed: database is locked", level: "warning" }],
  ]);
});

it("a project the gateway refuses to delete stays, with local data untouched", async () => {
  fake_gateway({ "GET /projects": [A] });
  const transport = memory_transport({ load_project_google_properties: () => ({ gscProperty: "", ga4Property: "" }) });
  set_transport(transport);
  localStorage.setItem("seo-onboarding-serp-1", "true");
  render(<ProjectsTab />);
  await userEvent.click(await screen.findByRole("button", { name: "Delete Alpha" }));
  await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete permanently" }));
  await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
  expect(screen.getByRole("button", { name: "Delete Alpha" })).toBeEnabled();
  expect(transport.calls.some((c) => c.command === "delete_project_data")).toBe(false);
  expect(localStorage.getItem("seo-onboarding-serp-1")).toBe("true");
});

it("on a host without a folder dialog the export folder is typed, and the core's check is shown", async () => {
  dialogs.present = false;
  fake_gateway({ "GET /projects": [A], "PUT /projects/1": A, "GET /integrations/google/status": {} });
  const saved: unknown[] = [];
  set_transport(
    memory_transport({
      load_project_google_properties: () => ({ gscProperty: "", ga4Property: "" }),
      save_project_google_properties: () => null,
      load_project_export_settings: () => ({ saveToDirectory: false, directory: "" }),
      save_project_export_settings: (args: { directory: string }) => {
        if (!args.directory.startsWith("/")) throw new Error("Export directory must be an absolute path");
        saved.push(args);
        return null;
      },
      load_selected_project: () => "1",
    } as never),
  );
  const user = userEvent.setup();
  render(<ProjectsTab />);
  await user.click(await screen.findByRole("button", { name: "Configure Alpha" }));
  const dialog = await screen.findByRole("dialog", { name: "Alpha settings" });
  await user.click(within(dialog).getByRole("switch", { name: "Save exports directly to a folder" }));
  expect(within(dialog).queryByRole("button", { name: "Choose folder" })).toBeNull();
  const folder = within(dialog).getByLabelText("Export directory");
  await user.type(folder, "exports");
  await user.click(within(dialog).getByRole("button", { name: "Save project settings" }));
  expect(await within(dialog).findByText("Export directory must be an absolute path")).toBeInTheDocument();
  await user.clear(folder);
  await user.type(folder, "/srv/exports");
  await user.click(within(dialog).getByRole("button", { name: "Save project settings" }));
  await waitFor(() => expect(saved).toEqual([{ projectId: "1", saveToDirectory: true, directory: "/srv/exports" }]));
});
