// Content drafting on the gateway: saved documents and their CMS drafts, and
// the project's brand voice (AI generation is in ./ai). Failures raise no
// notice: the views show them on their message lines.
import { QUIET, gateway, json_body, segment } from "./call";

export interface ContentDocument {
  id: number | string;
  title: string;
  stage: string;
  body: string;
  version: number;
  updatedAt: string;
  status?: string;
}

export const list_content = () => gateway<ContentDocument[]>("/content", QUIET);
export const save_content = (doc: { projectId: number | null; title: string; stage: string; body: string; prompt: string }) =>
  gateway<ContentDocument>("/content", { ...QUIET, ...json_body("POST", doc) });
export const publish_content = (id: number | string) => gateway<ContentDocument>(`/content/${segment(id)}/publish`, { ...QUIET, method: "POST" });

export const load_brand_voice = (projectId: string) => gateway<unknown>(`/brand-voice?projectId=${segment(projectId)}`, QUIET);
export const save_brand_voice = (projectId: string, profile: unknown) =>
  gateway<unknown>(`/brand-voice?projectId=${segment(projectId)}`, { ...QUIET, ...json_body("PUT", profile) });
