import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clear_cache } from "../../api/transport/cache";
import { fake_gateway, reply } from "../../test/fake_gateway";
import { ExpiredDomainsView } from "./ExpiredDomainsView";

const open = () => render(<ExpiredDomainsView open={() => undefined} projectId="7" />);
const PUBLIC = {
  candidates: [{ domain: "fiberhub.net", dp: 40, bl: 200, aby: 2005, dropped: 0 }],
  fetchedAt: "2026-12-15T08:00:00Z",
  pagesScanned: 1,
  stopReason: "dp-threshold",
};

beforeEach(() => localStorage.clear());
afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

describe("the Expired Domains view", () => {
  it("syncs on first open, takes the project's domain as target and stores both", async () => {
    const calls = fake_gateway({ "GET /projects": [{ id: 7, domain: "https://www.Speedlabs.io/" }], "GET /integrations/expired-domains": PUBLIC });
    open();
    await screen.findByText("1 page scanned · 1 domain · stopped: dp-threshold");
    await waitFor(() => expect(localStorage.getItem("expired-target")).toBe("speedlabs.io"));
    expect(localStorage.getItem("expired-last-sync")).toBe("2026-12-15T08:00:00Z");
    expect(JSON.parse(localStorage.getItem("expired-candidates")!)[0]).toMatchObject({
      domain: "fiberhub.net",
      source: "public-paginated",
      seenAt: PUBLIC.fetchedAt,
    });
    expect(calls.find((c) => c.path === "/integrations/expired-domains")!.query).toBe("?minDp=15&maxPages=100&tld=all");
  });

  it("skips a recent sync, keeps a stored target and says nothing when a sync fails", async () => {
    localStorage.setItem("expired-last-sync", new Date(Date.now() - 60_000).toISOString());
    localStorage.setItem("expired-target", "mine.org");
    localStorage.setItem("expired-candidates", JSON.stringify([{ domain: "kept.com", dp: 3, source: "import", seenAt: "x" }, "junk"]));
    const calls = fake_gateway({ "GET /projects": [{ id: 7, domain: "other.com" }], "GET /integrations/expired-domains": reply(500, { error: "down" }) });
    open();
    await screen.findByText("kept.com");
    expect(calls.map((c) => c.path)).not.toContain("/integrations/expired-domains");

    fireEvent.click(screen.getByRole("button", { name: "Sync public list" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Sync public list" })).toBeEnabled());
    expect(screen.queryByRole("alert")).toBeNull();
    expect((screen.getByLabelText("Target website") as HTMLInputElement).value).toBe("mine.org");
  });

  it("refuses an export without valid domains and keeps the list", async () => {
    localStorage.setItem("expired-last-sync", new Date().toISOString());
    fake_gateway({ "GET /projects": [] });
    open();
    fireEvent.click(screen.getByRole("button", { name: "Import export" }));
    fireEvent.change(screen.getByLabelText("Pasted export"), { target: { value: "Domain,DP\nnodot,5" } });
    fireEvent.click(screen.getByRole("button", { name: "Analyze domains" }));
    await screen.findByText("No valid domains found. Paste CSV/TSV with Domain, BL, DP, ABY and optional ACR columns.");
    expect(localStorage.getItem("expired-candidates")).toBeNull();
  });

  it("refuses a paste past the field's limit before it reaches the field, in figures that differ", async () => {
    localStorage.setItem("expired-last-sync", new Date().toISOString());
    fake_gateway({ "GET /projects": [] });
    open();
    fireEvent.click(screen.getByRole("button", { name: "Import export" }));
    const field = screen.getByLabelText("Pasted export") as HTMLTextAreaElement;
    const big = "x".repeat(1_038_090);
    expect(fireEvent.paste(field, { clipboardData: { getData: () => big } })).toBe(false); // default prevented
    expect(screen.getByRole("alert")).toHaveTextContent("This paste is 1.04 MB; the export field takes at most 1 MB. Paste a shorter part, or split it.");
    expect(field.value).toBe("");
    // Text that fits is taken, and the refusal goes.
    fireEvent.change(field, { target: { value: "Domain,DP\nfiber.com,5" } });
    expect(field.value).toBe("Domain,DP\nfiber.com,5");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  // The list holds at most 5,000 domains: an import past that says how many
  // it kept.
  it.each([
    [39, 4970, "5,000 of 5,009 rows imported; the list holds at most 5,000."],
    [10, 20, ""],
  ])(
    "with %i stored, importing %i rows says %j",
    async (stored, pasted, text) => {
      localStorage.setItem("expired-last-sync", new Date().toISOString());
      const old = Array.from({ length: stored }, (_, i) => ({ domain: `kept-${i}.com`, dp: 1, source: "import", seenAt: "x" }));
      localStorage.setItem("expired-candidates", JSON.stringify(old));
      fake_gateway({ "GET /projects": [] });
      open();
      fireEvent.click(screen.getByRole("button", { name: "Import export" }));
      const rows = Array.from({ length: pasted }, (_, i) => `new-${i}.net,1,2,2001`).join("\n");
      fireEvent.change(screen.getByLabelText("Pasted export"), { target: { value: rows } });
      fireEvent.click(screen.getByRole("button", { name: "Analyze domains" }));
      await waitFor(() => expect(JSON.parse(localStorage.getItem("expired-candidates")!)).toHaveLength(Math.min(5000, stored + pasted)));
      if (text) expect(screen.getByRole("status")).toHaveTextContent(text);
      else expect(screen.queryByText(/rows imported/)).toBeNull();
    },
    60_000,
  );
});
