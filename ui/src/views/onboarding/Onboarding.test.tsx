import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport, type CommandHandler } from "../../api/transport/bridge";
import { DRAFT_KEY, mark_key } from "./logic";
import { Onboarding } from "./Onboarding";
import { fake_gateway } from "../../test/fake_gateway";

const PROJECT = { id: 7, name: "Shop", domain: "https://shop.test" };
const CONNECTED = { gsc: { connected: true }, ga4: { connected: true } };

function core(handlers: Record<string, CommandHandler>) {
  const transport = memory_transport({
    load_selected_project: () => "7",
    load_project_google_properties: () => ({ gscProperty: "", ga4Property: "" }),
    save_project_google_properties: () => null,
    load_latest_crawl: () => [],
    get_crawl_job: () => null,
    ...handlers,
  });
  set_transport(transport);
  return transport;
}

beforeEach(() => {
  window.PELLARK_CONFIG = { gatewayOrigin: "https://gw.test" };
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.PELLARK_CONFIG;
});

describe("onboarding gate", () => {
  it("a local completion mark alone closes the gate and writes the complete record", async () => {
    localStorage.setItem(mark_key("7"), JSON.stringify({ complete: true, projectId: 7, domain: "https://shop.test/" }));
    localStorage.setItem(DRAFT_KEY, JSON.stringify({ projectId: 7, step: 2 }));
    const calls = fake_gateway({ "GET /projects": [PROJECT], "GET /settings": { timeout: 9 }, "PUT /settings": {} });
    core({});
    const gate = vi.fn();
    const { container } = render(<Onboarding open={() => undefined} onGate={gate} />);
    await waitFor(() => expect(gate).toHaveBeenLastCalledWith(false));
    expect(gate.mock.calls[0]).toEqual([true]);
    expect(container).toBeEmptyDOMElement();
    const put = calls.find((c) => c.method === "PUT");
    expect(put?.body).toMatchObject({ timeout: 9, projectOnboarding: { "7": { serp: true, complete: true, domain: "https://shop.test" } } });
    expect(localStorage.getItem(DRAFT_KEY)).toBeNull();
  });

  it("a draft of another project lends nothing, is discarded, and the wizard opens on the Google step", async () => {
    localStorage.setItem(DRAFT_KEY, JSON.stringify({ projectId: 8, step: 3, gscProperty: "sc-domain:other.test", serpQuery: "other query" }));
    fake_gateway({
      "GET /projects": [PROJECT],
      "GET /settings": {},
      "GET /integrations/google/status": { gsc: { connected: false }, ga4: { connected: false } },
    });
    const transport = core({});
    render(<Onboarding open={() => undefined} onGate={() => undefined} />);
    expect(await screen.findByText("Connect Google data")).toBeInTheDocument();
    expect(screen.getByText("STEP 2 OF 4")).toBeInTheDocument();
    expect(transport.calls.some((c) => c.command === "save_project_google_properties")).toBe(false);
    await waitFor(() => expect(JSON.parse(localStorage.getItem(DRAFT_KEY)!)).toMatchObject({ projectId: 7, step: 1, gscProperty: "", serpQuery: "" }));
  });

  it("a stored crawl does not count while a new crawl runs; a crawl that completes without rows leaves the step undone", async () => {
    fake_gateway({
      "GET /projects": [PROJECT],
      "GET /settings": { gscProperty: "sc-domain:shop.test", ga4Property: "properties/1" },
      "GET /integrations/google/status": CONNECTED,
      "GET /integrations/google/properties": { siteEntry: [] },
    });
    let polls = 0;
    let lists = 0;
    const stored = { id: 10, startUrl: "https://shop.test", urlCount: 3, createdAt: "2026-01-01 00:00:00" };
    const transport = core({
      // The job's crawl (11) is stored without rows once it completes.
      list_crawl_views: () => (++lists === 1 ? [stored] : [{ ...stored, id: 11, urlCount: 0 }, stored]),
      get_crawl_job: () => {
        polls++;
        return {
          jobId: "j",
          projectId: "7",
          startUrl: "https://shop.test",
          state: polls > 1 ? "completed" : "running",
          startedAt: 1,
          urlCount: 5,
          crawlId: 11,
          error: null,
        };
      },
    });
    render(<Onboarding open={() => undefined} onGate={() => undefined} />);
    expect(await screen.findByText("5 URLs collected")).toBeInTheDocument();
    expect(screen.getByText("STEP 3 OF 4")).toBeInTheDocument();
    expect(screen.getByText("Running in background")).toBeInTheDocument();
    // The account's properties were stored for the project.
    expect(transport.calls.find((c) => c.command === "save_project_google_properties")?.args).toEqual({
      projectId: "7",
      gscProperty: "sc-domain:shop.test",
      ga4Property: "properties/1",
    });
    expect(await screen.findByText("STEP 4 OF 4", undefined, { timeout: 4000 })).toBeInTheDocument();
    expect(screen.getByText("2 of 4 completed")).toBeInTheDocument();
    // Rows are counted from the stored crawl list, never by loading whole crawls.
    expect(transport.calls.filter((c) => c.command === "list_crawl_views")).toHaveLength(2);
    expect(transport.calls.some((c) => c.command === "load_crawl" || c.command === "load_latest_crawl")).toBe(false);
  });

  it("another site's account properties are not lent to the project", async () => {
    fake_gateway({
      "GET /projects": [PROJECT],
      "GET /settings": { gscProperty: "sc-domain:other.test", ga4Property: "properties/9" },
      "GET /integrations/google/status": { gsc: { connected: false }, ga4: { connected: false } },
    });
    const transport = core({});
    render(<Onboarding open={() => undefined} onGate={() => undefined} />);
    expect(await screen.findByText("Connect Google data")).toBeInTheDocument();
    expect(screen.getByText("STEP 2 OF 4")).toBeInTheDocument();
    expect(transport.calls.some((c) => c.command === "save_project_google_properties")).toBe(false);
  });

  it("an account whose projects are not selected here may open one of them instead of creating one", async () => {
    fake_gateway({
      "GET /projects": [PROJECT],
      "GET /settings": {},
      "GET /integrations/google/status": { gsc: { connected: false }, ga4: { connected: false } },
    });
    // Another account on this machine left its project 3 selected.
    const transport = core({ load_selected_project: () => "3", save_selected_project: () => null });
    const changes: unknown[] = [];
    const listen = (event: Event) => changes.push((event as CustomEvent).detail);
    window.addEventListener("pellark-project-change", listen);
    render(<Onboarding open={() => undefined} onGate={() => undefined} />);
    expect(await screen.findByText("Create your project")).toBeInTheDocument();
    fireEvent.click(await screen.findByRole("button", { name: "Open Shop" }));
    await waitFor(() => expect(changes).toEqual([{ projectId: "7" }]));
    expect(transport.calls.find((c) => c.command === "save_selected_project")?.args).toEqual({ projectId: "7" });
    window.removeEventListener("pellark-project-change", listen);
  });
});
