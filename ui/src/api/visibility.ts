// AI visibility on the gateway: tracked prompts, running them, and the
// archive of answers with their verdicts.
import { gateway, json_body, segment } from "./call";

export interface VisibilityPrompt {
  id: number | string;
  projectId?: number | string;
  enabled?: boolean;
  [field: string]: unknown;
}

export interface NewPrompt {
  projectId: number;
  prompt: string;
  engines: string[];
  competitors: string[];
}

const QUIET = { silent: true } as const;

export const list_prompts = () => gateway<VisibilityPrompt[]>("/visibility/prompts", QUIET);
export const list_prompt_results = (projectId: string) => gateway<unknown>(`/visibility/results?projectId=${segment(projectId)}`, QUIET);
export const add_prompt = (prompt: NewPrompt) => gateway("/visibility/prompts", { ...QUIET, ...json_body("POST", prompt) });
export const run_prompt = (id: number | string) => gateway(`/visibility/prompts/${segment(id)}/run`, { ...QUIET, method: "POST" });
export const delete_prompt = (id: number) => gateway(`/visibility/prompts/${segment(id)}`, { ...QUIET, method: "DELETE" });
