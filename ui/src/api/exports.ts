// Export files: straight into the project's export folder, or through the
// save dialog (null when the user cancels).
import { call } from "./call";

export const export_to_folder = (projectId: string, fileName: string, content: string) => call("export_analysis_file", { projectId, fileName, content });
export const save_export_file = (fileName: string, content: string) => call("save_export_file", { fileName, content });
