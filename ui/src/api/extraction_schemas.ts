// The project's extraction schemas as the gateway lists them.
import type { ExtractionSchema } from "../records";
import { gateway, segment } from "./call";

export const list_extraction_schemas = (projectId: string) => gateway<ExtractionSchema[]>(`/extraction-schemas?projectId=${segment(projectId)}`);
