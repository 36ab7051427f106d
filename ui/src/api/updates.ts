// The window's self-updater: check for a newer signed release, download and
// install it (progress arrives as the core event "updater-progress"), then
// restart. The headless host has no window: every call fails there.
import { NoWindowError, invoke_shell, listen_event, restart_app } from "./transport/bridge";

export { NoWindowError };

export interface AvailableUpdate {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

export type UpdateProgress =
  { event: "Started"; data?: { contentLength?: number | null } } | { event: "Progress"; data?: { chunkLength?: number } } | { event: "Finished" };

export const UPDATER_PROGRESS_EVENT = "updater-progress";

// The update on offer, or null when this version is the newest.
export async function ask_updater(): Promise<AvailableUpdate | null> {
  const answer = await invoke_shell<AvailableUpdate | null>("shell:update_check");
  return answer && typeof answer === "object" && typeof answer.version === "string" ? answer : null;
}

// Downloads and installs the release the last check found.
export async function download_and_install(progress: (event: UpdateProgress) => void): Promise<void> {
  const stop = listen_event(UPDATER_PROGRESS_EVENT, (payload) => {
    if (payload && typeof payload === "object" && "event" in payload) progress(payload as UpdateProgress);
  });
  try {
    await invoke_shell("shell:update_download_and_install");
  } finally {
    stop();
  }
}

export const restart_after_update = () => restart_app();
