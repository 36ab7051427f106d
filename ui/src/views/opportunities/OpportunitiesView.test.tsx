import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport } from "../../api/transport/bridge";
import { clear_cache } from "../../api/transport/cache";
import { OpportunitiesView } from "./OpportunitiesView";

const row = (query: string, position: number) => ({
  query,
  page: `https://shop.test/${query}`,
  intent: "informational",
  clicks: 3,
  impressions: 120,
  ctr: 0.02,
  position,
  ctrGap: 1,
  metric: { sessions: 4, engagedSessions: 2, conversions: 0 },
  score: 60,
  action: "Refresh",
});

let settings: Record<string, unknown>;
let answers: Record<string, [number, unknown]>;

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  settings = { gscProperty: "sc-domain:shop.test" };
  answers = {};
  set_transport(memory_transport({ load_selected_project: () => "7", list_crawl_views: () => [] }));
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const path = new URL(url).pathname.replace(/^\/pellark\/api/, "");
      if (path === "/settings") return new Response(JSON.stringify(settings), { status: 200 });
      if (path === "/projects") return new Response(JSON.stringify([{ id: 7, domain: "https://shop.test" }]), { status: 200 });
      const [status, body] = answers[path] ?? [200, {}];
      return new Response(JSON.stringify(body), { status });
    }),
  );
});

afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

describe("the Keyword Research view", () => {
  it("asks for a Search Console property first", async () => {
    settings = {};
    render(<OpportunitiesView open={() => undefined} projectId="7" />);
    await screen.findByText("Select a Search Console property in Settings first.");
    expect(screen.getByText("Google data not loaded")).toBeInTheDocument();
  });

  it("shows the cached opportunities when the fresh load fails, with the service's error", async () => {
    localStorage.setItem("research-opportunities:sc-domain:shop.test::28", JSON.stringify({ rows: [row("cached", 6), row("top", 2)], gscRows: [{}] }));
    answers["/research/opportunities"] = [502, { error: "Search Console is resting" }];
    render(<OpportunitiesView open={() => undefined} projectId="7" />);
    await screen.findByText("Search Console is resting");
    expect(screen.getByText("Google data connected")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: /^Keywords/ }));
    // The default band hides the row at position 2.
    expect(screen.getByText("cached")).toBeInTheDocument();
    expect(screen.queryByText("top")).toBeNull();
  });

  it("stores a fresh reply under the property's key", async () => {
    settings = { gscProperty: "sc-domain:shop.test", ga4Property: "properties/9" };
    answers["/research/opportunities"] = [200, { rows: [row("fresh", 12)], gscRows: [{}], segments: { quickWins: 1 } }];
    render(<OpportunitiesView open={() => undefined} projectId="7" />);
    await screen.findByText("Google data connected");
    expect(JSON.parse(localStorage.getItem("research-opportunities:sc-domain:shop.test:properties/9:28")!).rows[0].query).toBe("fresh");
  });
});

describe("the Keyword Research view's related tools", () => {
  it("opens the content views by id, not as links", async () => {
    const open = vi.fn();
    render(<OpportunitiesView open={open} projectId="7" />);
    const related = await screen.findByRole("navigation", { name: "Related tools" });
    for (const id of ["Content", "Content Grade", "Experiments"]) fireEvent.click(within(related).getByRole("button", { name: id }));
    expect(open.mock.calls).toEqual([["Content"], ["Content Grade"], ["Experiments"]]);
  });
});
