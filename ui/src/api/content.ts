// Content drafting on the gateway: saved documents and their CMS drafts
// (decoded here: a document without an id is left out), and the project's
// brand voice (AI generation is in ./ai). Failures raise no notice: the views
// show them on their message lines.
import { id, list, num, record, str } from "../lib/read";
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

export const read_content_document = (value: unknown): ContentDocument | undefined => {
  const r = record(value);
  const doc_id = id(r?.id);
  if (!r || doc_id === undefined) return undefined;
  const doc: ContentDocument = {
    id: doc_id,
    title: str(r.title),
    stage: str(r.stage),
    body: str(r.body),
    version: num(r.version, 0),
    updatedAt: str(r.updatedAt),
  };
  if (typeof r.status === "string") doc.status = r.status;
  return doc;
};

export const list_content = async (): Promise<ContentDocument[]> => list(await gateway<unknown>("/content", QUIET), read_content_document);
export const save_content = async (doc: { projectId: number | null; title: string; stage: string; body: string; prompt: string }) =>
  read_content_document(await gateway<unknown>("/content", { ...QUIET, ...json_body("POST", doc) })) ?? null;
export const publish_content = async (doc_id: number | string) =>
  read_content_document(await gateway<unknown>(`/content/${segment(doc_id)}/publish`, { ...QUIET, method: "POST" })) ?? null;

// A brand voice as stored: its text fields (the view lays them over its
// defaults); anything else the gateway keeps is left out.
export type StoredBrandVoice = Record<string, string>;

export function read_brand_voice(value: unknown): StoredBrandVoice {
  const voice: StoredBrandVoice = {};
  for (const [key, field] of Object.entries(record(value) ?? {})) if (typeof field === "string") voice[key] = field;
  return voice;
}

export const load_brand_voice = async (projectId: string): Promise<StoredBrandVoice> =>
  read_brand_voice(await gateway<unknown>(`/brand-voice?projectId=${segment(projectId)}`, QUIET));
export const save_brand_voice = async (projectId: string, profile: unknown): Promise<StoredBrandVoice> =>
  read_brand_voice(await gateway<unknown>(`/brand-voice?projectId=${segment(projectId)}`, { ...QUIET, ...json_body("PUT", profile) }));
