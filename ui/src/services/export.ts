// The export writer, which names the file after the project and saves it to
// the project's export folder or through the save dialog (the files
// themselves are made in lib/export_files.ts). A large file goes to the core in parts, each sent
// in a task of its own, so that neither joining the text nor encoding it for
// the core is ever one long task, and the whole text need never be held.
import { add_export_part, begin_export_parts, drop_export_parts, export_to_folder, save_export_file, type ExportEncoding } from "../api/exports";
import { QUIET } from "../api/notice";
import { load_export_settings, list_projects } from "../api/projects";
import { open_path } from "../api/system";
import { NO_SAVE_DIALOG, host_has_dialogs } from "../config";
import { error_text } from "../lib/errors";
import { yield_to_page } from "../lib/pages";
import { prefixed_file_name, project_slug, split_content } from "../lib/export_files";
import { cached_remote_result } from "../api/transport/cache";
import { notify } from "../lib/notices";

// Text sent to the core in one call at most (UTF-16 code units: up to 768 KB
// of UTF-8); a larger file goes in parts of about this size. Handing a body
// to fetch costs the page's thread time in proportion to its size (70 to
// 90 ms for a part of a million characters in Chromium), so the parts are
// kept small enough that no such task comes near 50 ms.
export const EXPORT_PART_CHARS = 1 << 18;

// The parts of one export file on their way to the core, in order, each
// encoded and sent in a task of its own. While a part travels the next one
// is made; `add` waits only for the part before. The core keeps them until
// the export call that names them (write_export) or `drop`.
export interface ExportParts {
  add(text: string): Promise<void>;
  // Waits for every part; answers their id (null when none was sent). A
  // part the core refused fails here with its text (the core dropped the
  // parts then).
  finish(): Promise<string | null>;
  // Gives the parts up (nothing is written); never fails.
  drop(): Promise<void>;
}

export function export_parts(encoding?: ExportEncoding): ExportParts {
  let id: Promise<string> | null = null;
  let next = 0;
  let sending: Promise<void> = Promise.resolve();
  let failure: { error: unknown } | null = null;
  const failed = () => {
    if (failure) throw failure.error;
  };
  return {
    async add(text) {
      await sending;
      failed();
      await yield_to_page();
      id ??= begin_export_parts();
      const index = next++;
      const partsId = id;
      sending = partsId
        .then((parts) => add_export_part(parts, index, text, encoding))
        .then(
          () => {},
          (error: unknown) => void (failure ??= { error }),
        );
    },
    async finish() {
      await sending;
      failed();
      return id && (await id);
    },
    async drop() {
      await sending;
      const parts = id && (await id.catch(() => null));
      if (parts) await drop_export_parts(parts).catch(() => {});
    },
  };
}

async function slug_of_project(projectId: string): Promise<string> {
  try {
    // Read once per page session (silently); a failure gives no slug.
    const projects = await cached_remote_result("export-projects", () => list_projects(QUIET), Infinity);
    const project = projects.find((p) => String(p.id) === projectId);
    if (!project) return "";
    return project_slug(String(project.name || project.domain || ""));
  } catch {
    return "";
  }
}

// Writes an export (text, or base64 of a binary file with `encoding`);
// answers the path written, or "" when cancelled. With `parts`, the file is
// those parts followed by `content`; a `content` larger than one part is
// sent in parts of its own. The save dialog is shown once every part is in.
export async function write_export(projectId: string, fileName: string, content: string, encoding?: ExportEncoding, parts?: ExportParts): Promise<string> {
  let staged = parts ?? null;
  let handed = false;
  try {
    if (!staged && content.length > EXPORT_PART_CHARS) {
      staged = export_parts(encoding);
      const pieces = split_content(content, EXPORT_PART_CHARS, encoding);
      content = pieces.pop() ?? "";
      for (const piece of pieces) await staged.add(piece);
    }
    const partsId = (await staged?.finish()) ?? undefined;
    const name = prefixed_file_name(await slug_of_project(projectId), fileName);
    const settings = (await load_export_settings(projectId)) as { saveToDirectory?: boolean } | null;
    // The last content's JSON is made in a task of its own too.
    if (partsId) await yield_to_page();
    // Without a save dialog only the project's folder can take the file.
    if (!settings?.saveToDirectory && !host_has_dialogs()) throw new Error(NO_SAVE_DIALOG);
    // The export call uses the parts up, whatever its outcome.
    handed = true;
    if (settings?.saveToDirectory) return done(await export_to_folder(projectId, name, content, encoding, partsId));
    const path = await save_export_file(name, content, encoding, partsId);
    if (path == null) {
      notify("Export cancelled.", "warning");
      return "";
    }
    return done(path);
  } finally {
    if (!handed) void staged?.drop();
  }
}

function done(path: string): string {
  const written = path;
  notify(`Export completed successfully — saved to ${written}`, "success", {
    label: "Open",
    onClick: () => {
      open_path(written).catch((error: unknown) => notify(error_text(error), "error"));
    },
  });
  return written;
}
