// A help article: back to the Help Center, the topic list beside the
// article, its paragraphs and its FAQ.
import { ArrowLeft } from "lucide-react";
import { faq_of, type HelpContent, type HelpTopic } from "../help_content";
import { TopicIcon } from "./TopicIcon";

export function Article(props: { content: HelpContent; topic: HelpTopic; choose: (id: string | null) => void }) {
  const { content, topic } = props;
  return (
    <div className="help-article-page stack">
      <div>
        <button type="button" className="btn ghost" onClick={() => props.choose(null)}>
          <ArrowLeft size={16} aria-hidden="true" />
          Back to Help Center
        </button>
      </div>
      <header className="card help-article-head row">
        <TopicIcon topic={topic} size={24} />
        <div className="stack grow">
          {content.brand ? <span className="kicker">{content.brand}</span> : null}
          <h1 className="title">{topic.articleTitle || topic.title}</h1>
          {topic.description ? <p className="muted">{topic.description}</p> : null}
        </div>
      </header>
      <div className="help-article-layout">
        <nav className="card help-topic-list" aria-label="Topics">
          <h2 className="kicker">Topics</h2>
          <ul>
            {content.topics.map((t) => (
              <li key={t.id}>
                <button
                  type="button"
                  className={t.id === topic.id ? "help-topic-link active" : "help-topic-link"}
                  aria-current={t.id === topic.id ? "page" : undefined}
                  onClick={() => props.choose(t.id)}
                >
                  <TopicIcon topic={t} size={14} />
                  {t.title}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <article className="card help-article stack">
          <h2 className="section-title">{topic.articleTitle || topic.title}</h2>
          {(topic.articleBody ?? []).map((paragraph, i) => (
            <p key={i}>{paragraph}</p>
          ))}
          <h2 className="section-title help-faq-title">FAQ</h2>
          <dl className="help-faq">
            {faq_of(topic).map((entry, i) => (
              <div key={i} className="help-faq-entry">
                <dt>{entry.question}</dt>
                <dd className="muted">{entry.answer}</dd>
              </div>
            ))}
          </dl>
        </article>
      </div>
    </div>
  );
}
