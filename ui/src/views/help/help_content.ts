// Help-centre content: its form, its checks and its search (read by
// help_load.ts).

export const HELP_CACHE_KEY = "help-center:v1";
export const INCOMPLETE_TEXT = "The Help Center response is incomplete.";

export interface HelpTopic {
  id: string;
  icon?: string;
  accent?: string;
  title: string;
  description?: string;
  articleTitle?: string;
  articleBody?: string[];
  faq?: { question: string; answer: string }[];
}

export interface HelpContent {
  version: string;
  brand?: string;
  title: string;
  subtitle?: string;
  searchPlaceholder: string;
  noResultsText?: string;
  topics: HelpTopic[];
  featured: { articleId: string; eyebrow?: string; title?: string; summary?: string; ctaLabel?: string };
  quickTips: { title?: string; items: string[]; ctaLabel?: string };
  support: { email: string; title?: string; description?: string; ctaLabel?: string };
}

const is_object = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const filled = (v: unknown) => typeof v === "string" && v !== "";

export function is_valid_help_content(value: unknown): value is HelpContent {
  if (!is_object(value)) return false;
  const { featured, quickTips, support, topics } = value;
  return (
    filled(value.version) &&
    filled(value.title) &&
    filled(value.searchPlaceholder) &&
    Array.isArray(topics) &&
    topics.length > 0 &&
    topics.every((t) => is_object(t)) &&
    is_object(featured) &&
    filled(featured.articleId) &&
    is_object(quickTips) &&
    Array.isArray(quickTips.items) &&
    is_object(support) &&
    filled(support.email)
  );
}

// Topics whose title, description, article title or paragraphs hold the
// trimmed, lower-cased query; every topic for an empty query.
export function filter_topics(topics: HelpTopic[], query: string): HelpTopic[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return topics;
  return topics.filter((t) => [t.title, t.description ?? "", t.articleTitle ?? "", ...(t.articleBody ?? [])].join(" ").toLowerCase().includes(needle));
}

// The topic's own questions, or one per paragraph when it has none.
export function faq_of(topic: HelpTopic): { question: string; answer: string }[] {
  if (Array.isArray(topic.faq) && topic.faq.length) return topic.faq;
  return (topic.articleBody ?? []).map((paragraph, i) => ({
    question: i === 0 ? `What should I know about ${topic.title}?` : "What is the next step?",
    answer: paragraph,
  }));
}

export const SUBJECT_MAX = 140;
export const MESSAGE_MAX = 5000;

// The contact form's refusal, or "" when it may be sent.
export function contact_error(subject: string, message: string): string {
  if (subject.trim().length < 3) return "Subject must have at least 3 characters.";
  const length = message.trim().length;
  if (length < 10) return `Message must have at least 10 characters. Current length: ${length}.`;
  return "";
}
