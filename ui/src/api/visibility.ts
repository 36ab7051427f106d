// AI visibility on the gateway: tracked prompts, running them, and the
// archive of answers with their verdicts. Prompts and answers are decoded
// here. Failures raise no notice unless the caller asks: the views show them.
import { QUIET, gateway, json_body, query, segment, type Notice } from "./call";
import { list, records, str } from "../lib/read";

export interface VisibilityPrompt {
  id: number;
  projectId: string; // "" when the prompt names none
  prompt: string;
  engines: string[];
  competitors: string[];
  enabled?: boolean;
}

export interface VisibilityResult {
  id: number;
  engine: string;
  answer: string;
  mentioned: boolean;
  citations: string[];
  competitorMentions: string[];
  sentiment: string;
  sentimentMethod: string;
  error: string; // "" for a run that answered
  createdAt: string;
}

export interface NewPrompt {
  projectId: number;
  prompt: string;
  engines: string[];
  competitors: string[];
}

const strings = (value: unknown): string[] => list(value, (v) => str(v, undefined));

export const read_prompts = (value: unknown): VisibilityPrompt[] =>
  records(value).map((r) => {
    const prompt: VisibilityPrompt = {
      id: Number(r.id),
      projectId: r.projectId == null ? "" : String(r.projectId),
      prompt: str(r.prompt),
      engines: strings(r.engines),
      competitors: strings(r.competitors),
    };
    if (typeof r.enabled === "boolean") prompt.enabled = r.enabled;
    return prompt;
  });

export const read_results = (value: unknown): VisibilityResult[] =>
  records(value).map((r) => ({
    id: Number(r.id),
    engine: str(r.engine),
    answer: str(r.answer),
    mentioned: r.mentioned === true,
    citations: strings(r.citations),
    competitorMentions: Array.isArray(r.competitorMentions) ? r.competitorMentions.map(String) : [],
    sentiment: str(r.sentiment),
    sentimentMethod: str(r.sentimentMethod),
    error: str(r.error),
    createdAt: str(r.createdAt),
  }));

// Every prompt of the account.
export const list_prompts = async (notice: Notice = QUIET) => read_prompts(await gateway<unknown>("/visibility/prompts", notice));
export const list_prompt_results = async (projectId: string, notice: Notice = QUIET) =>
  read_results(await gateway<unknown>(`/visibility/results${query({ projectId })}`, notice));
export const add_prompt = (prompt: NewPrompt, notice: Notice = QUIET) => gateway<unknown>("/visibility/prompts", { ...notice, ...json_body("POST", prompt) });
export const run_prompt = (id: number | string, notice: Notice = QUIET) =>
  gateway<unknown>(`/visibility/prompts/${segment(id)}/run`, { ...notice, method: "POST" });
export const delete_prompt = (id: number, notice: Notice = QUIET) => gateway<unknown>(`/visibility/prompts/${segment(id)}`, { ...notice, method: "DELETE" });
