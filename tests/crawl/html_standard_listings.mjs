// Derives the expected values of tests/crawl/listing_pages_test.cpp from an
// HTML Standard parser (parse5, installed with the page's dev dependencies):
// for each listing shape and item count, the page's links (href and text in
// document order), headings and normalised words, as the test's table rows.
// The shapes here and in the test must stay the same.
//
//   node tests/crawl/html_standard_listings.mjs
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(fileURLToPath(new URL("../../ui/package.json", import.meta.url)));
const { parse } = require("parse5");

export const SHAPES = {
  shop: [
    "<h1>Shop</h1><ul>",
    (i) => `<li class=product><a href=/item${i}>Item ${i}</a> <strong id="price-${i}">${i}.99 EUR</li>`,
    "</ul><h2>Pages</h2><p><a href=/page2>Next</a> <a href=/page3>Last</a></p>",
  ],
  bold_in_divs: ["", (i) => `<div><b id=b${i}>t${i}</div>`, "<a href=/after>after</a>"],
  font_in_paragraphs: ["", (i) => `<p><font color=${i}>para ${i}</p>`, "<h2>End</h2><a href=/after>after</a>"],
  bold_in_links: ["", (i) => `<p><a href=/l${i}><b class=c${i}>Link ${i}</a>`, "<a href=/after>after</a>"],
  italic_headings: ["", (i) => `<h2><i class=h${i}>Heading ${i}</h2><p>text ${i}`, "<a href=/after>after</a>"],
  reopened_links: ["", (i) => `<p><b id=r${i}><a href=/r${i}>x${i}</p>`, "<p><a href=/after>after</a>"],
  font_in_items: ["<ul>", (i) => `<li><a href=/f${i}><font size=${i}>Item ${i}</li>`, "</ul><a href=/after>after</a>"],
};
export const COUNTS = [10, 63, 64, 65, 100, 500, 2000];
const HTML_NS = "http://www.w3.org/1999/xhtml";

// Nodes in document order, without recursion (the trees nest thousands
// deep); a template's contents are not the document's.
export function* preorder(root) {
  const stack = [...root.childNodes].reverse();
  while (stack.length > 0) {
    const node = stack.pop();
    yield node;
    if (node.childNodes && node.tagName !== "template") for (let i = node.childNodes.length - 1; i >= 0; --i) stack.push(node.childNodes[i]);
  }
}
export const texts = (node) => [...preorder(node)].filter((n) => n.nodeName === "#text").map((n) => n.value);

// 64-bit FNV-1a of the UTF-8 bytes, 16 hex digits.
function fnv(text) {
  let h = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(text, "utf8")) h = ((h ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return h.toString(16).padStart(16, "0");
}

export function page(shape, count) {
  const [before, item, after] = SHAPES[shape];
  let html = before;
  for (let i = 0; i < count; ++i) html += item(i);
  return html + after;
}

export function measure(html) {
  const doc = parse(html, { scriptingEnabled: false });
  let links = "",
    headings = "",
    linkCount = 0;
  for (const node of preorder(doc)) {
    if (node.namespaceURI !== HTML_NS) continue;
    const href = node.tagName === "a" && node.attrs.find((a) => a.name === "href");
    if (href) {
      links += `${href.value}\t${texts(node).join(" ")}\n`;
      ++linkCount;
    }
    if (/^h[1-6]$/.test(node.tagName)) headings += `${node.tagName}\t${texts(node).join(" ")}\n`;
  }
  const body = [...preorder(doc)].find((n) => n.tagName === "body");
  // The crawl's normalisation for ASCII text: lower case, runs of anything
  // but letters and digits one space.
  const words = texts(body)
    .join(" ")
    .toLowerCase()
    .replace(/[^\p{Alphabetic}\p{N}]+/gu, " ")
    .trim();
  return { linkCount, wordCount: words ? words.split(" ").length : 0, links: fnv(links), headings: fnv(headings), words: fnv(words) };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const shape of Object.keys(SHAPES)) {
    for (const count of COUNTS) {
      const m = measure(page(shape, count));
      console.log(`      {"${shape}", ${count}, ${m.linkCount}, ${m.wordCount}, 0x${m.links}, 0x${m.headings}, 0x${m.words}},`);
    }
  }
}
