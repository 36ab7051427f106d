import { describe, expect, it } from "vitest";
import { PICKER_HIGHLIGHT, picker_selector, png_data_base64, sanitise_preview } from "./picker";

describe("the preview document", () => {
  const html = `<html><head><base href="https://evil.test/"><meta http-equiv="Refresh" content="0;url=https://evil.test">
<meta charset="utf-8"><script>document.title="ran"</script><title>Kept</title></head>
<body ONLOAD="x()"><form action="/f"><input></form><iframe src="https://a.test"></iframe><object></object><embed>
<p onclick="x()" class="a">Text</p><img src="i.png" onerror="x()"></body></html>`;
  const out = new DOMParser().parseFromString(sanitise_preview(html, "https://site.test/page"), "text/html");

  it("removes what could act and keeps the content", () => {
    expect(out.querySelectorAll("script, iframe, object, embed, form, meta[http-equiv]")).toHaveLength(0);
    const attrs = [...out.querySelectorAll("*")].flatMap((el) => el.getAttributeNames());
    expect(attrs.filter((a) => a.toLowerCase().startsWith("on"))).toEqual([]);
    expect(out.title).toBe("Kept");
    expect(out.querySelector("meta[charset]")).not.toBeNull();
    expect(out.querySelector("p.a")?.textContent).toBe("Text");
  });

  it("puts one base at the final URL first and the picker's style last", () => {
    const bases = out.querySelectorAll("base");
    expect(bases).toHaveLength(1);
    expect(out.head.firstElementChild).toBe(bases[0]);
    expect(bases[0]!.getAttribute("href")).toBe("https://site.test/page");
    expect(out.head.lastElementChild?.textContent).toContain(`.${PICKER_HIGHLIGHT}{outline:3px solid #22e394`);
  });

  it("starts with a doctype", () => {
    expect(sanitise_preview("<p>x", "https://s.test/")).toMatch(/^<!DOCTYPE html>/);
  });
});

describe("the picked selector", () => {
  const doc = new DOMParser().parseFromString(
    `<body><div id="top"><p>a</p></div>
<main><section class="grid wide extra"><ul><li>1</li><li class="${PICKER_HIGHLIGHT}">2</li></ul></section>
<div><div><div><div><div><span>deep</span></div></div></div></div></div>
<p id="1st">num</p></main></body>`,
    "text/html",
  );
  const el = (selector: string) => doc.querySelector(selector)!;

  it.each([
    ["an id", "#top", "#top"],
    ["an id that needs escaping", "p[id='1st']", "#\\31 st"],
    ["two classes at most; the picker's own class ignored, then the position", "li:nth-of-type(2)", "main > section.grid.wide > ul > li:nth-of-type(2)"],
    ["an only child of its tag without a position", "#top p", "div > p"],
    ["five levels at most", "span", "div > div > div > div > span"],
  ])("%s", (_, target, expected) => {
    const selector = picker_selector(el(target));
    expect(selector).toBe(expected);
    expect(doc.querySelector(selector)).toBe(el(target));
  });
});

describe("the screenshot's PNG bytes", () => {
  it.each([
    ["data:image/png;base64,iVBORw0KGgo=", "iVBORw0KGgo="],
    ["data:image/png;base64,", ""],
    ["data:image/jpeg;base64,/9j/4AA=", null],
    ["data:image/png,raw", null],
    ["data:image/png;base64,iVBO Rw0K", null],
    ["https://s.test/shot.png", null],
  ])("%s", (url, bytes) => expect(png_data_base64(url)).toBe(bytes));
});
