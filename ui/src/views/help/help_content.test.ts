import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport, type MemoryTransport } from "../../api/transport/bridge";
import { contact_error, faq_of, filter_topics, is_valid_help_content, type HelpContent } from "./help_content";
import { load_help_content } from "./help_load";

const CONTENT: HelpContent = {
  version: "1",
  title: "How can we help?",
  searchPlaceholder: "Search",
  topics: [
    { id: "crawl", title: "Crawling", description: "Limits", articleTitle: "Configuring", articleBody: ["Set a URL limit.", "Use rendering."] },
    { id: "reports", title: "Reports", description: "Evidence", articleBody: ["Share findings."], faq: [{ question: "Q?", answer: "A." }] },
  ],
  featured: { articleId: "crawl" },
  quickTips: { items: [] },
  support: { email: "help@example.test" },
};

let core: MemoryTransport;
let cache: { content: unknown; isFresh: boolean } | null;
let saved: unknown[];
let gateway: ReturnType<typeof vi.fn<typeof fetch>>;

beforeEach(() => {
  cache = null;
  saved = [];
  core = memory_transport({
    load_help_center_cache: () => cache,
    save_help_center_cache: (args) => void saved.push((args as { content: unknown }).content),
  });
  set_transport(core);
  gateway = vi.fn<typeof fetch>(async () => new Response(JSON.stringify({ ...CONTENT, version: "net" }), { status: 200 }));
  vi.stubGlobal("fetch", gateway);
});
afterEach(() => vi.unstubAllGlobals());

describe("help content validity", () => {
  const without = (path: string[]): unknown => {
    const copy = structuredClone(CONTENT) as unknown as Record<string, Record<string, unknown>>;
    if (path.length === 1) delete (copy as Record<string, unknown>)[path[0]];
    else delete copy[path[0]][path[1]];
    return copy;
  };
  it.each([["version"], ["title"], ["searchPlaceholder"], ["topics"], ["featured", "articleId"], ["quickTips", "items"], ["support", "email"]])(
    "is invalid without %s",
    (...path) => expect(is_valid_help_content(without(path))).toBe(false),
  );
  it("needs at least one topic", () => {
    expect(is_valid_help_content({ ...CONTENT, topics: [] })).toBe(false);
    expect(is_valid_help_content(CONTENT)).toBe(true);
  });
});

describe("load_help_content", () => {
  it("answers a fresh valid cache without asking the gateway", async () => {
    cache = { content: CONTENT, isFresh: true };
    expect((await load_help_content()).version).toBe("1");
    expect(gateway).not.toHaveBeenCalled();
  });

  it("asks the gateway when the fresh cache is invalid, and stores the answer", async () => {
    cache = { content: { ...CONTENT, support: {} }, isFresh: true };
    const [a, b] = await Promise.all([load_help_content(), load_help_content()]);
    expect(a).toBe(b);
    expect(a.version).toBe("net");
    expect(gateway).toHaveBeenCalledTimes(1); // one shared load
    expect(gateway.mock.calls[0][0]).toMatch(/\/help-center$/);
    expect(saved).toEqual([a]);
  });

  it("falls back to a stale cache when the gateway fails; fails without one", async () => {
    cache = { content: CONTENT, isFresh: false };
    gateway.mockImplementation(async () => new Response(JSON.stringify({ error: "down" }), { status: 503 }));
    expect((await load_help_content()).version).toBe("1");
    cache = null;
    await expect(load_help_content()).rejects.toThrow("down");
  });

  it("refuses incomplete content from the gateway", async () => {
    gateway.mockResolvedValue(new Response(JSON.stringify({ version: "2" }), { status: 200 }));
    await expect(load_help_content()).rejects.toThrow("The Help Center response is incomplete.");
    expect(saved).toEqual([]);
  });
});

describe("topic search and FAQ", () => {
  it.each([
    ["", ["crawl", "reports"]],
    ["  LIMIT ", ["crawl"]],
    ["rendering", ["crawl"]],
    ["evidence", ["reports"]],
    ["nothing", []],
  ])("query %j finds %j", (query, ids) => {
    expect(filter_topics(CONTENT.topics, query).map((t) => t.id)).toEqual(ids);
  });

  it("uses the topic's FAQ, or one entry per paragraph", () => {
    expect(faq_of(CONTENT.topics[1])).toEqual([{ question: "Q?", answer: "A." }]);
    expect(faq_of(CONTENT.topics[0])).toEqual([
      { question: "What should I know about Crawling?", answer: "Set a URL limit." },
      { question: "What is the next step?", answer: "Use rendering." },
    ]);
  });
});

describe("contact form validation", () => {
  it.each([
    ["ab ", "a message long enough", "Subject must have at least 3 characters."],
    ["Crawl", "  too short ", "Message must have at least 10 characters. Current length: 9."],
    ["Crawl", "", "Message must have at least 10 characters. Current length: 0."],
    ["Crawl", "long enough text", ""],
  ])("%j / %j", (subject, message, expected) => expect(contact_error(subject, message)).toBe(expected));
});
