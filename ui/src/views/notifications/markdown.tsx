// The small markdown subset of notification blocks, rendered as React
// elements (never as HTML): headings, bullet and numbered lists, quotes and
// paragraphs, with bold, code and links to the maker's help pages inline.
// Anything else, markup included, is shown as the text it is.
import type { ReactNode } from "react";
import { useOpenUrl } from "../../hooks";
import { is_valid_link_url } from "./notifications";

export type MarkdownBlock =
  | { kind: "heading"; level: 3 | 4; text: string }
  | { kind: "bullets" | "numbers"; items: string[] }
  | { kind: "quote"; text: string }
  | { kind: "paragraph"; text: string };

const MAX_BLOCKS = 100;

export function parse_markdown(text: string): MarkdownBlock[] {
  const chunks = text.split(/\n\s*\n/).filter((c) => c.trim() !== "");
  return chunks.slice(0, MAX_BLOCKS).map((chunk): MarkdownBlock => {
    const heading = /^(#{1,3}) ([\s\S]*)$/.exec(chunk);
    if (heading) return { kind: "heading", level: heading[1].length === 1 ? 3 : 4, text: heading[2] };
    const lines = chunk.split("\n");
    if (lines.every((l) => l.startsWith("- ") || l.startsWith("* "))) return { kind: "bullets", items: lines.map((l) => l.slice(2)) };
    if (lines.every((l) => /^\d+\. /.test(l))) return { kind: "numbers", items: lines.map((l) => l.replace(/^\d+\. /, "")) };
    if (chunk.startsWith("> ")) return { kind: "quote", text: lines.map((l) => (l.startsWith("> ") ? l.slice(2) : l)).join("\n") };
    return { kind: "paragraph", text: chunk };
  });
}

// A link that opens with the system: the window never navigates away. A
// refused or failed open is dropped.
export function ContentLink(props: { url: string; children: ReactNode; className?: string }) {
  const open = useOpenUrl();
  return (
    <a
      href={props.url}
      className={props.className}
      target="_blank"
      rel="noopener noreferrer"
      referrerPolicy="no-referrer"
      onClick={(event) => {
        event.preventDefault();
        void open(props.url);
      }}
    >
      {props.children}
    </a>
  );
}

const INLINE = /\*\*([^*]+?)\*\*|`([^`]+)`|\[([^\]\n]+)\]\((https:\/\/[^)\s]+)\)/g;

export function render_inline(text: string): ReactNode[] {
  const out: ReactNode[] = [];
  let last = 0;
  let n = 0;
  for (const match of text.matchAll(INLINE)) {
    const at = match.index ?? 0;
    if (at > last) out.push(text.slice(last, at));
    const [whole, bold, code, label, url] = match;
    if (bold !== undefined) out.push(<strong key={n++}>{bold}</strong>);
    else if (code !== undefined) out.push(<code key={n++}>{code}</code>);
    else if (is_valid_link_url(url))
      out.push(
        <ContentLink key={n++} url={url}>
          {label}
        </ContentLink>,
      );
    else out.push(whole); // an address outside the allow-list stays literal text
    last = at + whole.length;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}

export function Markdown({ text }: { text: string }) {
  return (
    <div className="markdown">
      {parse_markdown(text).map((block, i) => {
        switch (block.kind) {
          case "heading":
            return block.level === 3 ? <h3 key={i}>{render_inline(block.text)}</h3> : <h4 key={i}>{render_inline(block.text)}</h4>;
          case "bullets":
          case "numbers": {
            const List = block.kind === "bullets" ? "ul" : "ol";
            return (
              <List key={i}>
                {block.items.map((item, j) => (
                  <li key={j}>{render_inline(item)}</li>
                ))}
              </List>
            );
          }
          case "quote":
            return <blockquote key={i}>{render_inline(block.text)}</blockquote>;
          case "paragraph":
            return <p key={i}>{render_inline(block.text)}</p>;
        }
      })}
    </div>
  );
}
