// The project's extraction schemas as the gateway lists them.
import type { ExtractionSchema } from "../records";
import { gateway, json_body, segment } from "./call";

export const list_extraction_schemas = (projectId: string, options: { silent?: boolean } = {}) =>
  gateway<ExtractionSchema[]>(`/extraction-schemas?projectId=${segment(projectId)}`, options);

export const save_extraction_schema = (schema: { projectId: number; name: string; mode: ExtractionSchema["mode"]; expression: string }) =>
  gateway<ExtractionSchema>("/extraction-schemas", { ...json_body("POST", schema), silent: true });
export const delete_extraction_schema = (id: ExtractionSchema["id"]) => gateway<null>(`/extraction-schemas/${segment(id)}`, { method: "DELETE", silent: true });
