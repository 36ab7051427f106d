import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clear_cache } from "../../api/transport/cache";
import { fake_gateway, reply } from "../../test/fake_gateway";
import { ClusterLabView } from "./ClusterLabView";

beforeEach(() => localStorage.clear());
afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

describe("the Cluster Lab", () => {
  it("looks keywords up one at a time, stops at the first failure and keeps what was done", async () => {
    let n = 0;
    const calls = fake_gateway({
      "GET /serp/search": () =>
        ++n === 2 ? reply(429, { error: "SERP quota reached" }) : { organic: [{ link: "https://a.test/x/" }, { link: "https://b.test/" }] },
    });
    render(<ClusterLabView open={() => undefined} projectId="7" />);
    expect(screen.getByRole("button", { name: "Analyze live SERPs" })).toBeDisabled();
    fireEvent.change(screen.getByRole("textbox", { name: "Keywords" }), { target: { value: "best shoes; tide tables\nthird" } });
    fireEvent.click(screen.getByRole("button", { name: "Analyze live SERPs" }));
    await screen.findByText("SERP quota reached");
    expect(calls.map((c) => new URLSearchParams(c.query).get("q"))).toEqual(["best shoes", "tide tables"]);
    expect(JSON.parse(localStorage.getItem("pellark-serp-clusters")!)).toEqual([
      { keyword: "best shoes", intent: "Commercial", urls: ["https://a.test/x", "https://b.test"] },
    ]);
    await waitFor(() => expect(screen.getByText("1 keyword in 1 cluster")).toBeInTheDocument());
  });
});
