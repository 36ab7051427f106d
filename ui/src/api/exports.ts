// Export files: straight into the project's export folder, or through the
// save dialog (null when the user cancels). A binary file's content is sent
// as base64 with the encoding "base64"; the core writes it decoded.
//
// A large file travels in parts: `begin_export_parts` answers an id, each
// `add_export_part` appends the next part (index 0 first), and the export
// call given `partsId` writes the parts followed by its own `content` as the
// file; that call uses the parts up whatever its outcome. A part refused
// drops them; `drop_export_parts` gives them up.
import { call } from "./call";

export type ExportEncoding = "base64";

export const export_to_folder = (projectId: string, fileName: string, content: string, encoding?: ExportEncoding, partsId?: string) =>
  call("export_analysis_file", { projectId, fileName, content, encoding, partsId });
export const save_export_file = (fileName: string, content: string, encoding?: ExportEncoding, partsId?: string) =>
  call("save_export_file", { fileName, content, encoding, partsId });

export const begin_export_parts = () => call("begin_export_parts", {});
export const add_export_part = (partsId: string, index: number, content: string, encoding?: ExportEncoding) =>
  call("add_export_part", { partsId, index, content, encoding });
export const drop_export_parts = (partsId: string) => call("drop_export_parts", { partsId });
