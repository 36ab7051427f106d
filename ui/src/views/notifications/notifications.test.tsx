import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Markdown, parse_markdown } from "./markdown";
import {
  FILTERS,
  READ_LIMIT,
  apply_filter,
  is_valid_link_url,
  is_valid_media_url,
  LOCALES,
  notice_date,
  notice_date_time,
  panel_language,
  translate,
  bell_label,
  valid_block,
  validate_notifications,
  visible_notifications,
  with_read,
} from "./notifications";

const NOW = Date.parse("2026-12-14T12:00:00Z");
const DAY = 86_400_000;
const iso = (offsetDays: number) => new Date(NOW + offsetDays * DAY).toISOString();
const item = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: `Title ${id}`,
  body: "Body",
  published_at: iso(-1),
  expires_at: iso(10),
  ...extra,
});

describe("content URLs", () => {
  it.each([
    ["https://orvantis.com/apps/pellark/help/getting-started", true],
    ["https://orvantis.com/apps/pellark/docs/a/b_c", true],
    ["https://orvantis.com/apps/pellark/help/", true],
    ["http://orvantis.com/apps/pellark/help/x", false],
    ["https://evil.test/apps/pellark/help/x", false],
    ["https://orvantis.com.evil.test/apps/pellark/help/x", false],
    ["https://orvantis.com:8443/apps/pellark/help/x", false],
    ["https://user:pw@orvantis.com/apps/pellark/help/x", false],
    ["https://orvantis.com/apps/pellark/help/x?utm=1", false],
    ["https://orvantis.com/apps/pellark/help/x#top", false],
    ["https://orvantis.com/apps/pellark/help/../../admin", false],
    ["https://orvantis.com/apps/other/help/x", false],
    ["https://orvantis.com/apps/pellark/blog/x", false],
    ["javascript:alert(1)", false],
    [`https://orvantis.com/apps/pellark/help/${"a".repeat(2048)}`, false],
  ])("link %s → %s", (url, ok) => expect(is_valid_link_url(url)).toBe(ok));

  it.each([
    ["https://orvantis.com/media/pellark/panel/shot-1.png", true],
    ["https://orvantis.com/media/pellark/a.webp", true],
    ["https://orvantis.com/media/pellark/a.jpeg", true],
    ["https://orvantis.com/media/pellark/a.gif", false],
    ["https://orvantis.com/media/pellark/a.png?w=100", false],
    ["https://orvantis.com/media/pellark/.png", false],
    ["https://orvantis.com/apps/pellark/help/a.png", false],
  ])("media %s → %s", (url, ok) => expect(is_valid_media_url(url)).toBe(ok));

  it("refuses an application id outside lowercase letters, digits and hyphens", () => {
    expect(is_valid_link_url("https://orvantis.com/apps/Pell/help/x", "orvantis.com", "Pell")).toBe(false);
    expect(is_valid_link_url("https://orvantis.com/apps/pell-2/help/x", "orvantis.com", "pell-2")).toBe(true);
  });
});

describe("content blocks", () => {
  it.each([
    [{ type: "markdown", text: "x" }, true],
    [{ type: "heading", text: "x".repeat(8001) }, false],
    [{ type: "callout", text: "x", tone: "danger" }, false],
    [{ type: "callout", text: "x", tone: "success" }, true],
    [{ type: "list", items: Array(31).fill("x") }, false],
    [{ type: "list", items: ["x", 3] }, false],
    [{ type: "image", src: "https://orvantis.com/media/pellark/a.png", alt: "A" }, true],
    [{ type: "image", src: "https://orvantis.com/media/pellark/a.png?x=1", alt: "A" }, false],
    [{ type: "image", src: "https://orvantis.com/media/pellark/a.png", alt: "A", caption: "c".repeat(501) }, false],
    [{ type: "cta", label: "Read", url: "https://orvantis.com/apps/pellark/docs/x" }, true],
    [{ type: "link", label: "Read", url: "https://elsewhere.test/apps/pellark/docs/x" }, false],
    [{ type: "script", text: "x" }, false],
    ["text", false],
  ])("%j kept: %s", (block, kept) => expect(valid_block(block) !== null).toBe(kept));
});

describe("feed validation", () => {
  it("drops invalid, expired, future and repeated items and sorts security first", () => {
    const list = validate_notifications(
      [
        item("news-today", { category: "news", published_at: iso(-0.1) }),
        item("security-old", { category: "security", published_at: iso(-7) }),
        item("expired", { expires_at: iso(-0.01) }),
        item("future", { published_at: iso(1) }),
        item("news-today", { title: "Second copy" }),
        item("bad-version", { version: 2 }),
        item("no-expiry", { expires_at: undefined }),
        item("x".repeat(129)),
        item("long-title", { title: "t".repeat(201) }),
        item("odd-category", { category: "weird", published_at: iso(-2), blocks: [{ type: "markdown", text: "ok" }, { type: "nope" }] }),
        "not an object",
      ],
      NOW,
    );
    expect(list.map((n) => n.id)).toEqual(["security-old", "news-today", "odd-category"]);
    expect(list[1].title).toBe("Title news-today");
    expect(list[2].category).toBe("news");
    expect(list[2].blocks).toEqual([{ type: "markdown", text: "ok" }]);
    expect(list[0].blocks).toEqual([]);
    expect(validate_notifications({ items: [] }, NOW)).toEqual([]);
  });

  it("reads at most 100 entries and keeps at most 40 blocks", () => {
    const many = Array.from({ length: 120 }, (_, i) => item(`n${i}`));
    expect(validate_notifications(many, NOW)).toHaveLength(100);
    const blocks = Array.from({ length: 50 }, () => ({ type: "heading", text: "h" }));
    expect(validate_notifications([item("b", { blocks })], NOW)[0].blocks).toHaveLength(40);
  });

  it("filters by category, read state and the marketing switch", () => {
    const list = validate_notifications(
      ["news", "update", "tip", "important", "system", "security", "promotion"].map((category) => item(category, { category })),
      NOW,
    );
    const ids = (filter: (typeof FILTERS)[number], read: string[] = []) =>
      apply_filter(visible_notifications(list, false), filter, read)
        .map((n) => n.id)
        .sort();
    expect(ids("news")).toEqual(["news", "update"]);
    expect(ids("important")).toEqual(["important", "security", "system"]);
    expect(ids("tip")).toEqual(["tip"]);
    expect(ids("unread", ["news", "tip", "important", "system", "security"])).toEqual(["update"]);
    expect(ids("all")).not.toContain("promotion");
    expect(visible_notifications(list, true).map((n) => n.id)).toContain("promotion");
  });

  it("keeps the newest 500 read ids without duplicates", () => {
    let read: string[] = [];
    for (let i = 0; i < 520; i++) read = with_read(read, [`id${i}`, `id${i}`]);
    expect(read).toHaveLength(READ_LIMIT);
    expect(read[0]).toBe("id20");
    expect(with_read(["a"], ["a", "b"])).toEqual(["a", "b"]);
  });
});

describe("dates", () => {
  it("shows the list's date in the same format as the detail, which adds the time", () => {
    const published = Date.parse("2026-01-05T14:30:00Z");
    for (const locale of Object.values(LOCALES)) {
      const date = notice_date(published, locale);
      expect(notice_date_time(published, locale).startsWith(date), locale).toBe(true);
      expect(notice_date_time(published, locale).length).toBeGreaterThan(date.length);
    }
  });
});

describe("the markdown subset", () => {
  it("splits blocks at blank lines and recognises each kind", () => {
    const blocks = parse_markdown("# Big\n\n## Small\n\n- a\n* b\n\n1. one\n2. two\n\n> quoted\n> more\n  \n\nplain **bold**\n- not a list");
    expect(blocks).toEqual([
      { kind: "heading", level: 3, text: "Big" },
      { kind: "heading", level: 4, text: "Small" },
      { kind: "bullets", items: ["a", "b"] },
      { kind: "numbers", items: ["one", "two"] },
      { kind: "quote", text: "quoted\nmore" },
      { kind: "paragraph", text: "plain **bold**\n- not a list" },
    ]);
    expect(parse_markdown("####  four\n\n#nospace")[0].kind).toBe("paragraph");
    expect(parse_markdown(Array(150).fill("p").join("\n\n"))).toHaveLength(100);
  });

  it("renders elements, never markup, and only allowed links", () => {
    const text =
      "Read **this** and `code`.\n\n" +
      "<script>window.__ran = 1</script> <img src=x onerror=alert(1)>\n\n" +
      "[Guide](https://orvantis.com/apps/pellark/help/guide) [Bad](javascript:alert(1)) [Other](https://evil.test/apps/pellark/help/x)";
    const { container } = render(<Markdown text={text} />);
    expect(container.querySelector("strong")?.textContent).toBe("this");
    expect(container.querySelector("code")?.textContent).toBe("code");
    expect(container.querySelector("script")).toBeNull();
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByText(/<script>window.__ran = 1<\/script>/)).toBeInTheDocument();
    const links = [...container.querySelectorAll("a")];
    expect(links.map((a) => a.getAttribute("href"))).toEqual(["https://orvantis.com/apps/pellark/help/guide"]);
    expect(container.textContent).toContain("[Bad](javascript:alert(1))");
    expect(container.textContent).toContain("[Other](https://evil.test/apps/pellark/help/x)");
  });
});

describe("the panel's language", () => {
  it.each([
    [["de-AT", "en"], "de"],
    [["pt-BR", "fr_CA"], "fr"],
    [["PL"], "pl"],
    [["es", "ja"], "en"],
    [[], "en"],
  ])("%j → %s", (preferred, language) => expect(panel_language(preferred)).toBe(language));

  it("translates through the table; Polish and unknown keys show as they are", () => {
    expect(translate("Powiadomienia", "en")).toBe("Notifications");
    expect(translate("Powiadomienia marketingowe", "it")).toBe("Notifiche marketing");
    expect(translate("Jesteś na bieżąco!", "fr")).toBe("Vous êtes à jour !");
    expect(translate("Następna", "de")).toBe("Weiter");
    expect(translate("Powiadomienia", "pl")).toBe("Powiadomienia");
    // The bell's name and its count speak one language.
    expect(bell_label(4, "pl")).toBe("Powiadomienia, 4 nieprzeczytane");
    expect(bell_label(4, "en")).toBe("Notifications, 4 unread");
    expect(bell_label(0, "de")).toBe("Benachrichtigungen");
    expect(translate("Nieznany klucz", "de")).toBe("Nieznany klucz");
  });
});
