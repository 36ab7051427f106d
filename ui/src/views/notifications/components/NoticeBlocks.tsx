// The content blocks of a notice, each drawn as text (links through the
// system opener), and its images.
import { useState, type ReactNode } from "react";
import { ExternalLink } from "lucide-react";
import { ContentLink, Markdown } from "../markdown";
import type { Block } from "../notifications";

export function BlockView({ block }: { block: Block }): ReactNode {
  switch (block.type) {
    case "markdown":
      return <Markdown text={block.text} />;
    case "heading":
      return <h3>{block.text}</h3>;
    case "paragraph":
      return <p>{block.emphasis === "strong" ? <strong>{block.text}</strong> : block.text}</p>;
    case "quote":
      return <blockquote>{block.text}</blockquote>;
    case "callout":
      return <aside className={`notice-callout ${block.tone}`}>{block.text}</aside>;
    case "list":
      return (
        <ul>
          {block.items.map((item, i) => (
            <li key={i}>{item}</li>
          ))}
        </ul>
      );
    case "image":
      return <NoticeImage src={block.src} alt={block.alt} caption={block.caption} />;
    case "cta":
      return (
        <p>
          <ContentLink url={block.url} className="btn primary">
            {block.label}
          </ContentLink>
        </p>
      );
    case "link":
      return (
        <p>
          <ContentLink url={block.url} className="notice-link">
            {block.label}
            <ExternalLink size={13} aria-label="(opens externally)" />
          </ContentLink>
        </p>
      );
  }
}

// An image of a notice; one that cannot load (blocked or gone) takes its
// caption with it, so no caption is left describing nothing.
function NoticeImage({ src, alt, caption }: { src: string; alt: string; caption?: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return (
    <figure className="notice-figure">
      <img src={src} alt={alt} loading="lazy" referrerPolicy="no-referrer" onError={() => setFailed(true)} />
      {caption ? <figcaption className="caption">{caption}</figcaption> : null}
    </figure>
  );
}
