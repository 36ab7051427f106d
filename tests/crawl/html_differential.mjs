// Generates pages of the shapes that malformed markup takes in the wild
// (forum posts and CMS output leaving formatting open, misnested table
// layouts, nested and left-open links, many formatting elements waiting to
// be reopened, large legacy pages, adoption-agency chains, editor-made
// articles, random misnesting, ignored tags past the depth bound), each
// with what an HTML Standard parser (parse5, installed with the page's
// dependencies) reads of it. tests/crawl/html_differential_test.cpp runs
// it and compares the core's reads with these, page by page.
//
//   node tests/crawl/html_differential.mjs OUT.jsonl [PAGE.html ...]
//
// Pages given as files are added (family "file"): the test passes the files
// named in PELLARK_DIFFERENTIAL_PAGES (separated by ":"), to check a page
// found elsewhere.
//
// Pages come from a seeded generator: the same pages on every run. One
// JSON line per page: {"family", "index", "html", "reads"}; the reads are
// texts, one line per item, as the test computes them (see read_page).
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

import { preorder, texts } from "./html_standard_listings.mjs";

const require = createRequire(fileURLToPath(new URL("../../ui/package.json", import.meta.url)));
const { parse } = require("parse5");
const HTML_NS = "http://www.w3.org/1999/xhtml";

// ---- What is read of a page.

const attr = (node, name) => node.attrs.find((a) => a.name === name)?.value;
// Text as one line: the texts joined by a space, white space one space.
const line = (parts) => parts.join(" ").replace(/[\t\n\f\r ]+/g, " ").trim();

// links: "href\ttext" for every HTML a with an href; headings: "h2\ttext";
// title: the first HTML title's text; heads: "rel\thref\threflang" of every
// link element and "name\tcontent" of every meta element with a name; words:
// the body's text lower-cased, runs of anything but letters and digits one
// space.
export function read_page(html) {
  const doc = parse(html, { scriptingEnabled: false });
  const links = [],
    headings = [],
    heads = [];
  let title = null;
  let body = null;
  for (const node of preorder(doc)) {
    if (node.namespaceURI !== HTML_NS || !node.tagName) continue;
    const tag = node.tagName;
    if (tag === "body" && body === null) body = node;
    if (tag === "a" && attr(node, "href") !== undefined) links.push(`${attr(node, "href")}\t${line(texts(node))}`);
    if (/^h[1-6]$/.test(tag)) headings.push(`${tag}\t${line(texts(node))}`);
    if (tag === "title" && title === null) title = line(texts(node));
    if (tag === "link") heads.push(`${attr(node, "rel") ?? ""}\t${attr(node, "href") ?? ""}\t${attr(node, "hreflang") ?? ""}`);
    if (tag === "meta" && attr(node, "name") !== undefined) heads.push(`${attr(node, "name")}\t${attr(node, "content") ?? ""}`);
  }
  const words = body
    ? texts(body)
        .join(" ")
        .toLowerCase()
        .replace(/[^\p{Alphabetic}\p{N}]+/gu, " ")
        .trim()
    : "";
  return { links: links.join("\n"), headings: headings.join("\n"), title: title ?? "", heads: heads.join("\n"), words };
}

// ---- A seeded generator (mulberry32).
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  return { next, int, pick, chance: (p) => next() < p };
}

const WORDS = ["alpha", "beta", "gamma", "delta", "news", "shop", "price", "offer", "about", "contact", "more", "home"];
const FORMATTING = ["b", "i", "u", "s", "em", "strong", "font", "small", "big", "code", "tt", "strike", "nobr"];

function head(r, i) {
  let h = `<title>Page ${i} ${r.pick(WORDS)}</title>`;
  if (r.chance(0.6)) h += `<meta name=robots content="${r.pick(["index,follow", "noindex", "nofollow"])}">`;
  if (r.chance(0.6)) h += `<link rel=canonical href="/page${i}">`;
  for (let k = r.int(3); k > 0; --k) h += `<link rel=alternate hreflang=${r.pick(["en", "de", "fr", "x-default"])} href="/${k}/page${i}">`;
  return r.chance(0.8) ? `<!doctype html><html><head>${h}</head><body>` : h;
}
const text = (r) => `${r.pick(WORDS)} ${r.pick(WORDS)}${r.chance(0.3) ? "." : ""}`;
const attrs = (r) => (r.chance(0.5) ? ` class=c${r.int(4)}` : r.chance(0.3) ? ` id=x${r.int(1000)}` : "");

// ---- The families: each a function of the generator and the page number.
const FAMILIES = {
  // Forum posts: quotes and signatures leave formatting open across posts.
  forum(r, i) {
    let html = head(r, i) + "<div id=posts>";
    for (let p = 0, n = 3 + r.int(12); p < n; ++p) {
      html += `<div class=post><p>${text(r)}`;
      for (let k = r.int(4); k > 0; --k) html += `<${r.pick(FORMATTING)}${attrs(r)}>${text(r)}`;
      if (r.chance(0.5)) html += `<a href=/u${r.int(50)}>${text(r)}`;
      if (r.chance(0.5)) html += `</${r.pick(FORMATTING)}>`;
      html += `<blockquote>${text(r)}</blockquote>${text(r)}</div>`;
      if (r.chance(0.3)) html += `<h2>${text(r)}</h2>`;
    }
    return html + `</div><div id=footer><a href=/contact>Contact</a> ${text(r)}</div>`;
  },
  // CMS output: inline styles opened in one paragraph, closed in another.
  cms(r, i) {
    let html = head(r, i) + `<h1>${text(r)}</h1>`;
    for (let p = 0, n = 4 + r.int(10); p < n; ++p) {
      html += `<p>${text(r)}`;
      if (r.chance(0.5)) html += `<${r.pick(["strong", "em", "b", "span"])}${attrs(r)}>${text(r)}`;
      if (r.chance(0.4)) html += `<a href=/p${p}>${text(r)}</a>`;
      if (r.chance(0.4)) html += `</${r.pick(["strong", "em", "b", "span", "p", "div"])}>`;
      html += text(r);
      if (r.chance(0.2)) html += `<h2>${text(r)}</h2>`;
    }
    return html;
  },
  // Table layouts: text, links and forms where a table takes none
  // (moved before it), cells left open, formatting across cells.
  tables(r, i) {
    let html = head(r, i) + "<table>";
    for (let row = 0, rows = 2 + r.int(6); row < rows; ++row) {
      html += r.chance(0.8) ? "<tr>" : "";
      for (let c = 0, cells = 1 + r.int(4); c < cells; ++c) {
        html += r.chance(0.9) ? "<td>" : "";
        if (r.chance(0.3)) html += `<${r.pick(FORMATTING)}>`;
        html += r.chance(0.5) ? `<a href=/t${row}-${c}>${text(r)}</a>` : text(r);
        if (r.chance(0.2)) html += `<h2>${text(r)}</h2>`;
        if (r.chance(0.2)) html += "</td>";
      }
      if (r.chance(0.3)) html += `${text(r)}<a href=/stray${row}>${text(r)}</a>`;
      if (r.chance(0.2)) html += `<form><input name=q>${text(r)}`;
      if (r.chance(0.3)) html += "</tr>";
      if (r.chance(0.1)) html += `<table><tr><td>${text(r)}</table>`;
    }
    return html + (r.chance(0.7) ? "</table>" : "") + `<p>${text(r)}<a href=/end>end</a>`;
  },
  // Links nested and left open: a link closes the one open.
  links(r, i) {
    let html = head(r, i);
    for (let k = 0, n = 3 + r.int(10); k < n; ++k) {
      html += `<a href=/l${k}>${text(r)}`;
      const shape = r.int(6);
      if (shape === 0) html += `<div>${text(r)}</div>`;
      else if (shape === 1) html += `<p>${text(r)}`;
      else if (shape === 2) html += `<${r.pick(FORMATTING)}>${text(r)}`;
      else if (shape === 3) html += `</a>${text(r)}`;
      else if (shape === 4) html += `<h2>${text(r)}</h2>`;
      if (r.chance(0.3)) html += `</${r.pick(["p", "div", "a", "b"])}>`;
    }
    return html + `<p>${text(r)}`;
  },
  // More formatting elements waiting to be reopened than a few: distinct
  // ones left open, closed by a block's end, then text, links and the end
  // tags that close them.
  many_waiting(r, i) {
    let html = head(r, i) + "<div>";
    const open = [];
    for (let k = 0, n = 6 + r.int(12); k < n; ++k) {
      const tag = r.chance(0.1) ? "a href=/w" + k : r.pick(FORMATTING) + ` class=w${k}`;
      html += `<${tag}>${r.chance(0.3) ? text(r) : ""}`;
      open.push(tag.split(" ")[0]);
    }
    html += `</div>`;
    for (let k = 0, n = 2 + r.int(6); k < n; ++k) {
      html += `<p>${text(r)}`;
      if (r.chance(0.5)) html += `<a href=/after${k}>${text(r)}</a>`;
      if (r.chance(0.6)) html += `</${r.pick(open)}>${text(r)}`;
      if (r.chance(0.2)) html += `<h2>${text(r)}</${r.pick(open)}>${text(r)}</h2>`;
    }
    return html;
  },
  // Adoption-agency chains: formatting elements and a link between an end
  // tag's element and a block.
  adoption(r, i) {
    let html = head(r, i);
    for (let k = 0, n = 2 + r.int(5); k < n; ++k) {
      const chain = [];
      for (let m = 0, len = 2 + r.int(6); m < len; ++m) {
        const tag = r.chance(0.2) ? "a" : r.pick(["b", "strong", "em", "i"]);
        html += tag === "a" ? `<a href=/c${k}-${m}>` : `<${tag}${attrs(r)}>`;
        chain.push(tag);
        if (r.chance(0.3)) html += text(r);
      }
      html += `<${r.pick(["p", "div", "h2", "li", "blockquote"])}>${text(r)}`;
      for (let m = 0, ends = 1 + r.int(4); m < ends; ++m) html += `</${r.pick(chain)}>${r.chance(0.5) ? text(r) : ""}`;
      if (r.chance(0.5)) html += `<h2>S${k}</h2>`;
    }
    return html;
  },
  // Editor-made articles: styled bold left open across paragraphs, stray
  // end tags, section headings.
  articles(r, i) {
    let html = head(r, i) + `<article><h1>${text(r)}</h1>`;
    for (let p = 0, n = 8 + r.int(6); p < n; ++p) {
      if (r.chance(0.3)) html += `<h2>Section ${p} heading</h2>`;
      html += `<p>${r.chance(0.4) ? `<${r.pick(["b", "strong"])} class=s${r.int(3)}>` : ""}${text(r)}`;
      if (r.chance(0.4)) html += ` <a href=/a${p}>${text(r)}</a>`;
      if (r.chance(0.3)) html += `<strong>${text(r)}`;
      if (r.chance(0.25)) html += `</${r.pick(["b", "strong", "span", "em"])}>`;
      html += ` ${text(r)}</p>`;
    }
    return html + "</article>";
  },
  // Random misnesting from a small vocabulary.
  random(r, i) {
    const starts = ["div", "p", "span", "li", "ul", "h1", "h2", "table", "td", "tr", "blockquote", ...FORMATTING];
    let html = head(r, i);
    for (let k = 0, n = 20 + r.int(60); k < n; ++k) {
      const x = r.int(10);
      if (x < 3) html += text(r);
      else if (x < 6) html += `<${r.pick(starts)}${attrs(r)}>`;
      else if (x < 8) html += `</${r.pick(starts)}>`;
      else if (x < 9) html += `<a href=/r${k}>`;
      else html += "</a>";
    }
    return html;
  },
};

// Pages around the sizes where a bound could show: a legacy page with
// formatting left open in its header and thousands of list items, and a
// link left open before thousands of paragraphs.
function legacy(items) {
  let html = "<html><head><title>Legacy</title></head><body><div id=header><font face=arial><b><i>Welcome</div><ul>";
  for (let k = 0; k < items; ++k) html += `<li><a href=/item${k}>Item ${k}</a>`;
  return html + "</ul><div id=footer><a href=/contact>Contact</i> us</a> <h2>Thanks</b>Bye</h2></div>";
}
function open_link(paragraphs) {
  let html = "<title>Open link</title><div id=nav><a href=/home>Home</div>";
  for (let k = 0; k < paragraphs; ++k) html += `<p>Para ${k}</p>`;
  return html + "<div id=footer><b>Bold footer</b> words</div>";
}
function ninth_link() {
  let html = "<div>";
  for (let k = 0; k < 8; ++k) html += `<${FORMATTING[k]} class=n${k}>`;
  return html + "<a href=/ninth>ninth</div><p>after<a href=/second>second</a></p><p>third <a href=/third>third</a>";
}
// Ignored tags past the depth bound of the core (2,048 open elements).
function deep(r, inner) {
  return "<div>".repeat(2100) + inner + "<h2>Deep</h2>" + "</div>".repeat(2100) + `<p>${text(r)}`;
}

export function pages() {
  const out = [];
  for (const [family, make] of Object.entries(FAMILIES)) {
    const r = generator(0x5eed ^ family.length * 7919 ^ family.charCodeAt(0));
    const count = family === "random" ? 600 : family === "articles" ? 300 : 150;
    for (let i = 0; i < count; ++i) out.push({ family, index: i, html: make(r, i) });
  }
  let index = 0;
  for (const items of [300, 3000]) out.push({ family: "legacy", index: index++, html: legacy(items) });
  for (const paragraphs of [300, 9000]) out.push({ family: "legacy", index: index++, html: open_link(paragraphs) });
  out.push({ family: "legacy", index: index++, html: ninth_link() });
  out.push({
    family: "adoption",
    index: 1000,
    html: "<b><strong class=a><strong class=b><a href=/x><strong class=c><p></b><h2>S14</h2></strong></strong><h2>S29</h2>",
  });
  const r = generator(2100);
  index = 0;
  for (const inner of [
    "alpha<frameset>beta",
    "<form>x alpha<form>beta</form>",
    "alpha<td>beta",
    "alpha<tr>beta<caption>gamma",
    "alpha<head>beta<body>gamma<html>delta",
    "alpha</p>beta</li>gamma</x>delta",
    "alpha<frame>beta<col>gamma",
  ])
    out.push({ family: "deep", index: index++, html: deep(r, inner) });
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = process.argv[2];
  if (!out) throw new Error("usage: node html_differential.mjs OUT.jsonl");
  const files = process.argv.slice(3).map((file, index) => ({ family: "file", index, html: readFileSync(file, "utf8") }));
  const lines = [...pages(), ...files].map((p) => JSON.stringify({ ...p, reads: read_page(p.html) }));
  writeFileSync(out, lines.join("\n") + "\n");
}
