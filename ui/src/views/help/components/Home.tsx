// The Help Center's home: the search over the topics, the topic cards, and
// the featured article, quick tips and support cards.
import { useState } from "react";
import { Lightbulb, LifeBuoy, Search, Sparkles, X } from "lucide-react";
import { StatePanel } from "../../../design/components";
import { filter_topics, type HelpContent } from "../help_content";
import { HelpCard } from "./HelpCard";
import { TopicIcon } from "./TopicIcon";

export function Home(props: { content: HelpContent; choose: (id: string) => void; contact: () => void }) {
  const { content } = props;
  const [query, setQuery] = useState("");
  const topics = filter_topics(content.topics, query);
  const featured = content.topics.find((t) => t.id === content.featured.articleId);

  return (
    <div className="stack help-home">
      <header className="card help-hero stack">
        {content.brand ? <span className="kicker">{content.brand}</span> : null}
        <h1 className="help-hero-title">{content.title}</h1>
        {content.subtitle ? <p className="muted">{content.subtitle}</p> : null}
        <label className="help-search">
          <Search size={18} aria-hidden="true" />
          <input
            type="search"
            value={query}
            placeholder={content.searchPlaceholder}
            aria-label={content.searchPlaceholder}
            onChange={(e) => setQuery(e.target.value)}
          />
          {query ? (
            <button type="button" className="btn ghost icon small" aria-label="Clear search" onClick={() => setQuery("")}>
              <X size={16} aria-hidden="true" />
            </button>
          ) : null}
        </label>
      </header>

      {topics.length ? (
        <div className="help-topics">
          {topics.map((topic) => (
            <button type="button" key={topic.id} className="card help-topic" onClick={() => props.choose(topic.id)}>
              <TopicIcon topic={topic} />
              <span className="section-title">{topic.title}</span>
              {topic.description ? <span className="muted">{topic.description}</span> : null}
            </button>
          ))}
        </div>
      ) : (
        <section className="card" aria-label="Search results">
          <StatePanel icon={<Search size={22} />} title={content.noResultsText || "No topics match your search."}>
            Try another word, or clear the search to see every topic.
          </StatePanel>
        </section>
      )}

      <div className="help-cards">
        <HelpCard
          label="Featured article"
          className="help-featured"
          kicker={content.featured.eyebrow}
          icon={Sparkles}
          title={content.featured.title}
          cta={featured ? content.featured.ctaLabel : undefined}
          primary
          onCta={() => featured && props.choose(featured.id)}
        >
          {content.featured.summary ? <p className="muted">{content.featured.summary}</p> : null}
        </HelpCard>
        <HelpCard
          label="Quick tips"
          icon={Lightbulb}
          title={content.quickTips.title}
          cta={featured ? content.quickTips.ctaLabel : undefined}
          onCta={() => featured && props.choose(featured.id)}
        >
          <ul>
            {content.quickTips.items.map((item, i) => (
              <li key={i}>{item}</li>
            ))}
          </ul>
        </HelpCard>
        <HelpCard label="Support" icon={LifeBuoy} title={content.support.title} cta={content.support.ctaLabel || "Contact support"} onCta={props.contact}>
          {content.support.description ? <p className="muted">{content.support.description}</p> : null}
        </HelpCard>
      </div>
    </div>
  );
}
