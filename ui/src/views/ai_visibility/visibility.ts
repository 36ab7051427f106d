// AI visibility: the project's prompts, and the summary rates and daily
// trend over the successful runs (api/visibility decodes the gateway's
// prompts and archived answers).
import { count_text } from "../../lib/text";
import type { VisibilityPrompt as Prompt, VisibilityResult as Result } from "../../api/visibility";

export type { Prompt, Result };

export const ENGINES: { id: string; label: string }[] = [
  { id: "openai", label: "AI Assistant" },
  { id: "perplexity", label: "Perplexity" },
  { id: "gemini", label: "Gemini" },
  { id: "claude", label: "Claude" },
  { id: "copilot", label: "Copilot" },
  { id: "google-ai-overview", label: "Google AI Overview" },
];
export const DEFAULT_ENGINES = ["openai", "perplexity"];
const TREND_DAYS = 14;

export const engine_label = (id: string) => ENGINES.find((e) => e.id === id)?.label ?? id;

// The prompts of the project (all of them when none is selected).
export const project_prompts = (prompts: readonly Prompt[], projectId: string): Prompt[] => prompts.filter((p) => !projectId || p.projectId === projectId);

export const succeeded = (results: Result[]) => results.filter((r) => !r.error);
const rate = (part: number, whole: number) => (whole ? Math.round((part / whole) * 100) : 0);

export interface Summary {
  runs: number;
  mentionRate: number;
  citationRate: number;
  shareOfVoice: number;
}

export function summary(results: Result[]): Summary {
  const ok = succeeded(results);
  const mentioned = ok.filter((r) => r.mentioned).length;
  const competitors = ok.reduce((s, r) => s + r.competitorMentions.length, 0);
  return {
    runs: ok.length,
    mentionRate: rate(mentioned, ok.length),
    citationRate: rate(ok.filter((r) => r.citations.length > 0).length, ok.length),
    shareOfVoice: rate(mentioned, mentioned + competitors),
  };
}

export interface TrendDay {
  date: string;
  label: string;
  runs: number;
  mentions: number;
  cited: number;
  mentionRate: number;
  citationRate: number;
}

// Successful runs per date (the first ten characters of `createdAt`), the latest 14 dates.
export function trend(results: Result[]): TrendDay[] {
  const days = new Map<string, { runs: number; mentions: number; cited: number }>();
  for (const r of succeeded(results)) {
    const date = r.createdAt.slice(0, 10);
    if (!date) continue;
    const day = days.get(date) ?? { runs: 0, mentions: 0, cited: 0 };
    day.runs++;
    if (r.mentioned) day.mentions++;
    if (r.citations.length) day.cited++;
    days.set(date, day);
  }
  return [...days]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .slice(-TREND_DAYS)
    .map(([date, d]) => ({ date, label: date.slice(5), ...d, mentionRate: rate(d.mentions, d.runs), citationRate: rate(d.cited, d.runs) }));
}

export const trend_tooltip = (d: TrendDay) => `${count_text(d.runs, "run")} · ${count_text(d.mentions, "mention")} · ${d.cited} cited`;

export function verdict(r: Result): string {
  return r.error ? "Configuration/error" : r.mentioned ? "Brand mentioned" : "Not mentioned";
}

export const sentiment_text = (r: Result) => `${r.sentiment || "neutral"} (${r.sentimentMethod || "heuristic"})`;

export function prompt_line(p: Prompt): string {
  return `${p.engines.map(engine_label).join(" · ")} · competitors: ${p.competitors.length ? p.competitors.join(", ") : "none"}`;
}

export const competitor_list = (text: string) =>
  text
    .split(",")
    .map((c) => c.trim())
    .filter((c) => c !== "");

// A citation opens only when it is a web address.
export function citation_address(citation: string): string | null {
  try {
    const url = new URL(/^[a-z][a-z0-9+.-]*:/i.test(citation) ? citation : `https://${citation}`);
    return url.protocol === "https:" || url.protocol === "http:" ? url.toString() : null;
  } catch {
    return null;
  }
}
