// The gateway's AI: text generation for a drafting task, and content
// opportunities for a topic with its search evidence (POST
// /ai/content-opportunities). Each opportunity is decoded here: its texts as
// text (absent when the gateway sent none), its keyword lists as lists of
// text; the other fields it carries are kept as sent, since the complete
// analysis stores them whole. Failures raise no notice unless the caller asks.
import { QUIET, gateway, json_body, type Notice } from "./call";
import { list, num, record, str } from "../lib/read";

export interface ContentOpportunity {
  action?: string; // "create" | "expand" | "add-section" | "review-cannibalization" | ...
  intent?: string;
  confidence?: string | number;
  source?: string;
  title?: string;
  primaryKeyword?: string;
  rationale?: string;
  relatedKeywords?: string[];
  proposedUrl?: string;
  targetUrl?: string;
  evidence?: string[] | string;
  [field: string]: unknown;
}

const strings = (value: unknown): string[] | undefined => (Array.isArray(value) ? list(value, (v) => str(v, undefined)) : undefined);

const TEXT_FIELDS = ["action", "intent", "source", "title", "primaryKeyword", "rationale", "proposedUrl", "targetUrl"] as const;

export function read_opportunity(value: unknown): ContentOpportunity | undefined {
  const r = record(value);
  if (!r) return undefined;
  const opportunity: ContentOpportunity = { ...r };
  for (const field of TEXT_FIELDS) opportunity[field] = str(r[field], undefined);
  opportunity.confidence = typeof r.confidence === "string" ? r.confidence : num(r.confidence);
  opportunity.relatedKeywords = strings(r.relatedKeywords);
  opportunity.evidence = typeof r.evidence === "string" ? r.evidence : strings(r.evidence);
  for (const field of Object.keys(opportunity)) if (opportunity[field] === undefined) delete opportunity[field];
  return opportunity;
}

export async function content_opportunities(body: Record<string, unknown>, notice: Notice = QUIET): Promise<{ opportunities: ContentOpportunity[] }> {
  const answer = await gateway<unknown>("/ai/content-opportunities", { ...notice, ...json_body("POST", body) });
  return { opportunities: list(record(answer)?.opportunities, read_opportunity) };
}

export async function generate_text(
  request: { task: string; topic: string; context: string; language: string },
  notice: Notice = QUIET,
): Promise<{ content: string }> {
  const answer = await gateway<unknown>("/ai/generate", { ...notice, ...json_body("POST", request) });
  return { content: str(record(answer)?.content) };
}
