// Export files: straight into the project's export folder, or through the
// save dialog (null when the user cancels). A binary file's content is sent
// as base64 with the encoding "base64"; the core writes it decoded.
import { call } from "./call";

export type ExportEncoding = "base64";

export const export_to_folder = (projectId: string, fileName: string, content: string, encoding?: ExportEncoding) =>
  call("export_analysis_file", { projectId, fileName, content, encoding });
export const save_export_file = (fileName: string, content: string, encoding?: ExportEncoding) => call("save_export_file", { fileName, content, encoding });
