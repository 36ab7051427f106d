import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { headless_transport, memory_transport, set_transport } from "../bridge";
import { ErrorBoundary } from "./ErrorBoundary";
import { Shell } from "./Shell";
import { NAV_GROUPS, VIEWS, stored_view } from "./views";

describe("view ids", () => {
  it.each([
    [null, "Overview"],
    ["Monitoring", "Overview"],
    ["Recommendations", "AI Analysis"],
    ["Research", "SEO Opportunities"],
    ["Site Crawl", "Site Crawl"],
  ])("a stored %s opens %s", (stored, opened) => {
    expect(stored_view(stored)).toBe(opened);
  });

  it("every navigation entry is a known view", () => {
    const ids = new Set(VIEWS.map((v) => v.id));
    expect(VIEWS).toHaveLength(24);
    for (const group of NAV_GROUPS) for (const id of group.views) expect(ids).toContain(id);
  });
});

describe("Shell", () => {
  it("shows a placeholder for every view that is not built yet", () => {
    set_transport(memory_transport());
    for (const view of VIEWS) {
      localStorage.setItem("pellark-active-view", view.id);
      const id = stored_view(view.id); // a stored "Monitoring" opens the Overview
      const { unmount } = render(<Shell />);
      const main = screen.getByRole("main", { name: id });
      expect(within(main).getByRole("heading", { level: 1, name: id })).toBeInTheDocument();
      expect(within(main).getByText(`${id} is not available yet`)).toBeInTheDocument();
      unmount();
    }
  });

  it("switches views from the navigation and remembers the open one", async () => {
    set_transport(memory_transport());
    render(<Shell views={{ Overview: () => <p>Overview content</p> }} />);
    expect(screen.getByText("Overview content")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Site Crawl" }));
    expect(screen.getByText("Site Crawl is not available yet")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Site Crawl" })).toHaveAttribute("aria-current", "page");
    expect(localStorage.getItem("pellark-active-view")).toBe("Site Crawl");
    await userEvent.click(screen.getByRole("button", { name: "Go to Overview" }));
    expect(screen.getByText("Overview content")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Help" }));
    expect(screen.getByText("Help is not available yet")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Workspace" }));
    expect(localStorage.getItem("pellark-active-view")).toBe("Overview");
  });

  it("says the page is not connected when the core refuses its token", async () => {
    const fetch = vi.fn(async () => new Response("", { status: 401 })) as unknown as typeof globalThis.fetch;
    set_transport(headless_transport({ token: "wrong", fetch }));
    render(<Shell />);
    expect(await screen.findByRole("heading", { name: "This page is not connected to Pellark" })).toBeInTheDocument();
    expect(screen.queryByRole("navigation", { name: "Breadcrumbs" })).not.toBeInTheDocument();
    expect(fetch).toHaveBeenCalledWith("/events", expect.objectContaining({ headers: { Authorization: "Bearer wrong" } }));
  });
});

describe("ErrorBoundary", () => {
  it("replaces a failed view with the reload screen", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const Broken = () => {
      throw new Error("boom");
    };
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByText("APPLICATION ERROR")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "This view could not be displayed" })).toBeInTheDocument();
    expect(screen.getByText("boom")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reload application" })).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith("Application view failed", expect.anything(), expect.anything());
    error.mockRestore();
  });
});
