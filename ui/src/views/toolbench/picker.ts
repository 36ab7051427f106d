// The visual picker's two pure halves: the preview document made inert
// (shown in a frame that may not run scripts; the stripping below is a second
// line behind that) and the selector built for a clicked element.

export const PICKER_HIGHLIGHT = "pellark-picker-highlight";

const REMOVED = "script, iframe, frame, frameset, object, embed, form, base, meta[http-equiv]";

const PICKER_STYLE = `*{cursor:crosshair !important}` + `.${PICKER_HIGHLIGHT}{outline:3px solid #22e394 !important;outline-offset:2px !important}`;

// The rendered HTML as a document that cannot act: no scripts, frames,
// objects, forms, refresh or base elements, no `on…` attributes; a base at
// the final URL and the picker's style added.
// The base64 bytes of a PNG data URL (what the renderer's screenshot is), or
// null for anything else.
export function png_data_base64(dataUrl: string): string | null {
  const match = /^data:image\/png;base64,([A-Za-z0-9+/]*={0,2})$/.exec(dataUrl);
  return match ? match[1]! : null;
}

export function sanitise_preview(html: string, finalUrl: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const el of doc.querySelectorAll(REMOVED)) {
    if (el.localName === "meta" && (el.getAttribute("http-equiv") ?? "").trim().toLowerCase() !== "refresh") continue;
    el.remove();
  }
  for (const el of doc.querySelectorAll("*")) {
    for (const name of el.getAttributeNames()) if (name.toLowerCase().startsWith("on")) el.removeAttribute(name);
  }
  const base = doc.createElement("base");
  base.setAttribute("href", finalUrl);
  doc.head.prepend(base);
  const style = doc.createElement("style");
  style.textContent = PICKER_STYLE;
  doc.head.append(style);
  return `<!DOCTYPE html>\n${doc.documentElement.outerHTML}`;
}

const escape_css = (text: string) => CSS.escape(text);

// One level of the selector: the tag, up to two of its own classes, or its
// position among siblings of the same tag when it has no classes.
function level_of(el: Element): string {
  const tag = el.localName.toLowerCase();
  const classes = [...el.classList].filter((c) => c !== PICKER_HIGHLIGHT).slice(0, 2);
  if (classes.length) return tag + classes.map((c) => `.${escape_css(c)}`).join("");
  const parent = el.parentElement;
  if (!parent) return tag;
  const same = [...parent.children].filter((child) => child.localName === el.localName);
  return same.length > 1 ? `${tag}:nth-of-type(${same.indexOf(el) + 1})` : tag;
}

// The selector for a clicked element: its id when it has one, else up to
// five levels from the element upwards, stopping below the body.
export function picker_selector(el: Element): string {
  const id = el.getAttribute("id");
  if (id) return `#${escape_css(id)}`;
  const levels: string[] = [];
  for (let at: Element | null = el; at && levels.length < 5; at = at.parentElement) {
    const name = at.localName.toLowerCase();
    if (name === "body" || name === "html") break;
    levels.unshift(level_of(at));
  }
  return levels.length ? levels.join(" > ") : el.localName.toLowerCase();
}
