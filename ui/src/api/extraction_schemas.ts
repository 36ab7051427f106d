// The project's extraction schemas as the gateway keeps them, decoded here:
// a schema without an id, a name, an expression or a known mode is left out
// (no crawl could run it).
import type { CrawlExtractionRule } from "../records";
import { id, list, record, str } from "../lib/read";
import { gateway, json_body, segment } from "./call";

type Mode = CrawlExtractionRule["mode"];
const MODES: readonly string[] = ["css", "xpath", "regex", "javascript"] satisfies Mode[];

export interface ExtractionSchema {
  id: number | string;
  name: string;
  mode: Mode;
  expression: string;
}

export const read_extraction_schema = (value: unknown): ExtractionSchema | undefined => {
  const r = record(value);
  const schema_id = id(r?.id);
  const name = str(r?.name);
  const mode = str(r?.mode);
  const expression = str(r?.expression);
  if (schema_id === undefined || !name || !expression || !MODES.includes(mode)) return undefined;
  return { id: schema_id, name, mode: mode as Mode, expression };
};

export const list_extraction_schemas = async (projectId: string, options: { silent?: boolean } = {}): Promise<ExtractionSchema[]> =>
  list(await gateway<unknown>(`/extraction-schemas?projectId=${segment(projectId)}`, options), read_extraction_schema);

export const save_extraction_schema = async (schema: { projectId: number; name: string; mode: Mode; expression: string }) =>
  read_extraction_schema(await gateway<unknown>("/extraction-schemas", { ...json_body("POST", schema), silent: true })) ?? null;
export const delete_extraction_schema = (schema_id: ExtractionSchema["id"]) =>
  gateway<null>(`/extraction-schemas/${segment(schema_id)}`, { method: "DELETE", silent: true });
