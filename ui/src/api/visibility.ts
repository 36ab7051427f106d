// AI-visibility prompts on the gateway: the account's prompts and a run of
// one prompt against its engines.
import { gateway, segment } from "./call";

export interface VisibilityPrompt {
  id: number | string;
  projectId?: number | string;
  enabled?: boolean;
  [field: string]: unknown;
}

const QUIET = { silent: true } as const;

export const list_visibility_prompts = () => gateway<VisibilityPrompt[]>("/visibility/prompts", QUIET);
export const run_visibility_prompt = (id: number | string) => gateway(`/visibility/prompts/${segment(id)}/run`, { ...QUIET, method: "POST" });
