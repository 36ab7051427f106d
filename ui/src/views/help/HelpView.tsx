// The Help view: help-centre topics with search, article pages with their
// FAQ, and the support contact form. All content comes from the gateway and
// is shown as text.
import { useState, type FormEvent, type ReactNode } from "react";
import {
  ArrowLeft,
  BookOpen,
  ChartColumn,
  CircleAlert,
  Globe,
  Lightbulb,
  LifeBuoy,
  Link,
  LoaderCircle,
  Search,
  Shield,
  SlidersHorizontal,
  Sparkles,
  Users,
  X,
  type LucideIcon,
} from "lucide-react";
import { StatePanel } from "../../design/components";
import { contact_support } from "../../api/help";
import { useAsync, useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import type { ViewProps } from "../../shell/view_props";
import { Modal } from "../../widgets/Modal";
import { MESSAGE_MAX, SUBJECT_MAX, contact_error, faq_of, filter_topics, load_help_content, type HelpContent, type HelpTopic } from "./help_content";
import "./help.css";

const ICONS: Record<string, LucideIcon> = {
  globe: Globe,
  shield: Shield,
  chart: ChartColumn,
  link: Link,
  users: Users,
  sliders: SlidersHorizontal,
};
const ACCENTS = ["emerald", "cyan", "violet", "amber", "blue", "rose"];

const icon_of = (topic: HelpTopic) => ICONS[topic.icon ?? ""] ?? BookOpen;
const accent_of = (topic: HelpTopic) => (ACCENTS.includes(topic.accent ?? "") ? topic.accent! : "emerald");

function TopicIcon({ topic, size = 20 }: { topic: HelpTopic; size?: number }) {
  const Icon = icon_of(topic);
  return (
    <span className={`help-icon accent-${accent_of(topic)}`} aria-hidden="true">
      <Icon size={size} />
    </span>
  );
}

function ContactDialog(props: { content: HelpContent; onClose: () => void }) {
  const [subject, setSubject] = useState("");
  const [message, setMessage] = useState("");
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<{ text: string; kind: "error" | "success" } | null>(null);
  const live = useMounted();

  const send = async (event: FormEvent) => {
    event.preventDefault();
    const refusal = contact_error(subject, message);
    if (refusal) {
      setResult({ text: refusal, kind: "error" });
      return;
    }
    setSending(true);
    setResult(null);
    try {
      await contact_support(subject.trim(), message.trim());
      if (!live.current) return;
      setResult({ text: "Message sent. Support will reply by email.", kind: "success" });
      setSubject("");
      setMessage("");
    } catch (error) {
      if (live.current) setResult({ text: error_text(error, "Support message could not be sent."), kind: "error" });
    } finally {
      if (live.current) setSending(false);
    }
  };

  const subjectShort = subject.trim() !== "" && subject.trim().length < 3;
  const messageShort = message.trim() !== "" && message.trim().length < 10;

  return (
    <Modal title="Contact support" onClose={props.onClose} closeLabel="Close support form">
      <form className="stack help-contact" onSubmit={(e) => void send(e)} noValidate>
        <p className="muted">Your message goes to {props.content.support.email}. The reply comes to the e-mail address of your account.</p>
        <label className="help-field">
          <span>Subject</span>
          <input
            value={subject}
            maxLength={SUBJECT_MAX}
            placeholder="What do you need help with?"
            aria-invalid={subjectShort}
            onChange={(e) => setSubject(e.target.value)}
          />
        </label>
        <label className="help-field">
          <span>Message</span>
          <textarea
            value={message}
            rows={7}
            maxLength={MESSAGE_MAX}
            placeholder="Describe the issue, what you expected, and what happened."
            aria-invalid={messageShort}
            onChange={(e) => setMessage(e.target.value)}
          />
        </label>
        {result ? (
          <p className={`help-result ${result.kind}`} role={result.kind === "error" ? "alert" : "status"}>
            {result.text}
          </p>
        ) : null}
        <div className="row help-contact-actions">
          <button type="button" className="btn" onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={sending}>
            {sending ? "Sending…" : "Send message"}
          </button>
        </div>
      </form>
    </Modal>
  );
}

function Article(props: { content: HelpContent; topic: HelpTopic; choose: (id: string | null) => void }) {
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

function HelpCard(props: {
  label: string;
  className?: string;
  kicker?: string;
  icon: LucideIcon;
  title?: string;
  cta?: string;
  primary?: boolean;
  onCta: () => void;
  children: ReactNode;
}) {
  const Icon = props.icon;
  return (
    <section className={`card stack ${props.className ?? ""}`} aria-label={props.label}>
      {props.kicker ? <span className="kicker">{props.kicker}</span> : null}
      <h2 className="section-title">
        <Icon size={16} aria-hidden="true" /> {props.title}
      </h2>
      {props.children}
      {props.cta ? (
        <div>
          <button type="button" className={props.primary ? "btn primary" : "btn"} onClick={props.onCta}>
            {props.cta}
          </button>
        </div>
      ) : null}
    </section>
  );
}

function Home(props: { content: HelpContent; choose: (id: string) => void; contact: () => void }) {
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

export function HelpView(_props: ViewProps) {
  const help = useAsync(load_help_content, []);
  const content = help.data ?? null;
  const error = help.error === undefined ? null : error_text(help.error, "Help Center could not be loaded.");
  const load = () => help.reload();
  const [topicId, setTopicId] = useState<string | null>(null);
  const [contacting, setContacting] = useState(false);

  if (error !== null)
    return (
      <div className="view help-view">
        <section className="card" aria-label="Help Center">
          <StatePanel
            icon={<CircleAlert size={22} />}
            title="Help Center is unavailable"
            action={
              <button type="button" className="btn primary" onClick={load}>
                Try again
              </button>
            }
          >
            {error}
          </StatePanel>
        </section>
      </div>
    );

  if (!content)
    return (
      <div className="view help-view">
        <section className="card" aria-label="Help Center">
          <StatePanel icon={<LoaderCircle size={22} className="help-spin" />} title="Loading Help Center…">
            Articles open from the local copy when the service cannot be reached.
          </StatePanel>
        </section>
      </div>
    );

  const topic = topicId ? content.topics.find((t) => t.id === topicId) : undefined;
  const choose = (id: string | null) => {
    setTopicId(id);
    document.querySelector(".content")?.scrollTo?.({ top: 0 });
  };

  return (
    <div className="view help-view">
      {topic ? <Article content={content} topic={topic} choose={choose} /> : <Home content={content} choose={choose} contact={() => setContacting(true)} />}
      {contacting ? <ContactDialog content={content} onClose={() => setContacting(false)} /> : null}
    </div>
  );
}
