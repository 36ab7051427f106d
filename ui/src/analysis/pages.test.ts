// @vitest-environment node
import { describe, expect, it } from "vitest";
import { is_content_page, is_html_row } from "./pages";

describe("rows the content rules judge", () => {
  it.each([
    ["text/html; charset=utf-8", 200, true, true],
    ["Text/HTML", 204, true, true],
    ["text/html", 299, true, true],
    ["text/html", 300, true, false],
    ["text/html", 301, true, false],
    ["text/html", 404, true, false],
    ["text/html", 503, true, false],
    ["image/png", 200, false, false],
    ["application/pdf", 200, false, false],
    ["application/xhtml+xml", 200, false, false],
    ["", 200, false, false],
  ])("%j with status %d: HTML %s, page %s", (contentType, status, html, page) => {
    expect(is_html_row({ contentType })).toBe(html);
    expect(is_content_page({ contentType, status })).toBe(page);
  });
});
