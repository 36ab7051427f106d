import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport } from "../../api/transport/bridge";
import { clear_cache } from "../../api/transport/cache";
import { ContentView } from "./ContentView";
import { stored_crawls } from "../../test/stored_crawls";

const DOC = { id: 4, title: "Crawl budget", stage: "brief", body: "# Brief: Crawl budget\nshort", version: 1, updatedAt: "2026-02-01T10:00:00Z" };
const ROWS = [{ url: "https://shop.test/crawl", title: "Crawl guide", h1: "Crawl", wordCount: 900 }];

let requests: { method: string; path: string; body: unknown }[];

beforeEach(() => {
  requests = [];
  set_transport(
    memory_transport({
      load_selected_project: () => "7",
      ...stored_crawls(
        () => [{ id: 3, startUrl: "https://shop.test/", urlCount: 1, createdAt: "2026-02-02 10:00:00" }],
        () => ROWS,
      ),
    }),
  );
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const path = new URL(url).pathname.replace(/^\/pellark\/api/, "");
      const method = init?.method ?? "GET";
      requests.push({ method, path, body: init?.body ? JSON.parse(String(init.body)) : undefined });
      if (path === "/projects") return new Response(JSON.stringify([{ id: 7, domain: "https://shop.test" }]), { status: 200 });
      if (path === "/content" && method === "GET") return new Response(JSON.stringify([DOC]), { status: 200 });
      if (path === "/ai/generate") return new Response(JSON.stringify({ content: "Linked draft" }), { status: 200 });
      return new Response(JSON.stringify({}), { status: 200 });
    }),
  );
});

afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

describe("the Content view", () => {
  it("refuses to publish a document that fails a gate, sending nothing", async () => {
    render(<ContentView open={() => undefined} projectId="7" />);
    fireEvent.click(await screen.findByRole("button", { name: "CMS draft Crawl budget v1" }));
    expect(screen.getByText("Publishing blocked: resolve every quality gate first.")).toBeInTheDocument();
    expect(requests.some((r) => r.path.endsWith("/publish"))).toBe(false);
  });

  it("plans internal links from the crawl inventory and takes the answer as the draft", async () => {
    render(<ContentView open={() => undefined} projectId="7" />);
    fireEvent.change(screen.getByLabelText("Topic"), { target: { value: "Crawl budget" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Draft" }), { target: { value: "Draft text" } });
    const links = screen.getByRole("button", { name: "Internal links" });
    await vi.waitFor(() => expect(links).toBeEnabled());
    fireEvent.click(links);
    await screen.findByText(/^internal linking plan using only supplied inventory URLs.* generated from supplied evidence\.$/);
    const sent = requests.find((r) => r.path === "/ai/generate")!.body as { context: string; language: string };
    expect(sent.language).toBe("English");
    expect(sent.context).toBe(
      "Draft text\n\nSearch intent: Informational\n\nExisting site inventory:\nhttps://shop.test/crawl | Crawl guide | H1: Crawl | words: 900",
    );
    expect(screen.getByRole("textbox", { name: "Draft" })).toHaveValue("Linked draft");
  });
});
