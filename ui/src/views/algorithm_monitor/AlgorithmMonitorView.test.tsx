import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clear_cache } from "../../api/transport/cache";
import { fake_core } from "../../test/fake_core";
import { fake_gateway } from "../../test/fake_gateway";
import { AlgorithmMonitorView } from "./AlgorithmMonitorView";

const update = (id: string, begin: string, end: string | null) => ({
  id,
  external_desc: `Update ${id}`,
  status_impact: "",
  begin,
  end,
  severity: "high",
  uri: `/i/${id}`,
});
const IMPACT = {
  risk: "Impacted",
  confidence: "High",
  clickChangePct: -12.34,
  during: { start: "2026-11-01", end: "2026-11-14" },
  affectedPages: [],
  actions: ["Look"],
};

beforeEach(() => localStorage.clear());
afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

describe("the Algorithm Monitor", () => {
  it("shows the stored list at once, replaces it with the feed and forces a refresh past the cache", async () => {
    localStorage.setItem("pellark-algorithm-updates", JSON.stringify([update("old", "2025-01-01", "2025-01-05")]));
    fake_core({ load_project_google_properties: () => ({ gscProperty: "" }) });
    const calls = fake_gateway({ "GET /algorithm/updates": { updates: [update("a", "2026-11-01", "2026-11-14"), update("b", "2026-12-10", null)] } });
    render(<AlgorithmMonitorView open={() => undefined} projectId="7" />);
    expect(screen.getByText("1 verified Search Status events")).toBeInTheDocument();
    await screen.findByText("2 verified Search Status events");
    expect(JSON.parse(localStorage.getItem("pellark-algorithm-updates")!)).toHaveLength(2);
    expect(screen.getByText("Rolling out")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Analyze impact" }));
    await screen.findByText("Select and save a Search Console property in Settings first.");

    fireEvent.click(screen.getByRole("button", { name: "Refresh official feed" }));
    await waitFor(() => expect(calls.filter((c) => c.path === "/algorithm/updates")).toHaveLength(2));
    expect(calls[1].query).toMatch(/^\?force=1&t=\d+$/);
  });

  it("analyses the selected update and clears the impact when another is chosen", async () => {
    fake_core({ load_project_google_properties: () => ({ gscProperty: "sc-domain:a.test" }) });
    const calls = fake_gateway({
      "GET /algorithm/updates": { updates: [update("a", "2026-11-01", "2026-11-14"), update("b", "2026-06-01", "2026-06-05")] },
      "GET /algorithm/impact": IMPACT,
    });
    render(<AlgorithmMonitorView open={() => undefined} projectId="7" />);
    await screen.findByText("Search Console property: sc-domain:a.test");
    fireEvent.click(screen.getByRole("button", { name: "Analyze impact" }));
    await screen.findByText("14 days");
    expect(screen.getByText("-12.3%")).toBeInTheDocument();
    expect(calls.find((c) => c.path === "/algorithm/impact")!.query).toBe("?property=sc-domain%3Aa.test&incident=a");

    fireEvent.click(screen.getAllByRole("button", { name: "Analyze" })[0]);
    await waitFor(() => expect(calls.filter((c) => c.path === "/algorithm/impact")).toHaveLength(2));
    expect(calls.at(-1)!.query).toContain("incident=b");
  });
});
