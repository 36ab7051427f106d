import { render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clear_cache } from "../../api/transport/cache";
import { fake_core } from "../../test/fake_core";
import { fake_gateway } from "../../test/fake_gateway";
import { stored_crawls } from "../../test/stored_crawls";
import { SiteStrategyView } from "./SiteStrategyView";

const row = (url: string, over: Record<string, unknown> = {}) => ({
  url,
  title: "Garden tools",
  h1: "",
  contentType: "text/html",
  indexability: "Indexable",
  inlinks: 1,
  outgoingUrls: [],
  ...over,
});
let rows: unknown[];

beforeEach(() => {
  localStorage.clear();
  rows = [];
  fake_core(
    stored_crawls(
      () => [{ id: 3, startUrl: "https://shop.test/", urlCount: rows.length, createdAt: "2026-12-01 10:00:00" }],
      () => rows,
    ),
  );
  fake_gateway({ "GET /projects": [{ id: 7, domain: "https://shop.test" }], "GET /settings": {} });
});
afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

describe("the Site Strategy", () => {
  it("asks for a project first", () => {
    render(<SiteStrategyView open={() => undefined} projectId="" />);
    expect(screen.getByText("Select and crawl a project first.")).toBeInTheDocument();
  });

  it("disables the export for a crawl without indexable HTML pages", async () => {
    rows = [row("https://shop.test/a.css", { contentType: "text/css" }), row("https://shop.test/hidden", { indexability: "Non-Indexable" })];
    render(<SiteStrategyView open={() => undefined} projectId="7" />);
    await screen.findByText(/built from the latest crawl/);
    expect(screen.getByRole("button", { name: "Export strategy" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Load GSC evidence" })).toBeEnabled();
  });

  it("rebuilds a stored snapshot whose crawl signature no longer holds", async () => {
    localStorage.setItem("site-strategy-snapshot:7", JSON.stringify({ crawlSignature: "7:0:::0", generatedAt: "2026-01-01T00:00:00Z", pages: "bad" }));
    rows = [row("https://shop.test/a"), row("https://shop.test/b")];
    render(<SiteStrategyView open={() => undefined} projectId="7" />);
    await screen.findByText(/built from the latest crawl/);
    await waitFor(() =>
      expect(JSON.parse(localStorage.getItem("site-strategy-snapshot:7")!).crawlSignature).toBe("7:2:https://shop.test/a:https://shop.test/b:2"),
    );
    expect(screen.getByRole("button", { name: "Export strategy" })).toBeEnabled();
  });
});
