// The top bar's update button as a small state machine over the window's
// updater (api/updates.ts), kept apart from React so that its states and
// timers are tested with a fake clock:
//   checking → available | current | unavailable (→ idle after 4 s, first
//   check only); available → downloading → restarting; a failed press →
//   unavailable with a message. A press without a kept update checks again.
import type { AvailableUpdate, UpdateProgress } from "../api/updates";

export const UPDATE_CHECK_TIMEOUT_MS = 10_000;
export const UNAVAILABLE_SHOWN_MS = 4_000;

export type UpdateState = "idle" | "checking" | "available" | "current" | "downloading" | "restarting" | "unavailable";

export const NO_UPDATE_MESSAGE = "No updates available. You are using the latest available version of Pellark.";
export const UPDATE_FAILED_MESSAGE = "Could not check for updates. The update service is temporarily unavailable. Please try again later.";

// "v." and the version without its own leading "v" or "v.".
export function version_label(version: string): string {
  return `v.${version.replace(/^v\.?/i, "")}`;
}

let pending: Promise<AvailableUpdate | null> | null = null;

// One shared check at a time, given up after ten seconds.
export function check_for_update(ask: () => Promise<AvailableUpdate | null>, timeout_ms = UPDATE_CHECK_TIMEOUT_MS): Promise<AvailableUpdate | null> {
  if (pending) return pending;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timed_out = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("The update check timed out")), timeout_ms);
  });
  pending = Promise.race([ask(), timed_out]).finally(() => {
    clearTimeout(timer);
    pending = null;
  });
  return pending;
}

export interface UpdateView {
  state: UpdateState;
  update: AvailableUpdate | null;
  percent: number;
  message: string;
}

export interface UpdaterDeps {
  ask: () => Promise<AvailableUpdate | null>;
  download_and_install: (progress: (event: UpdateProgress) => void) => Promise<void>;
  restart: () => Promise<void>;
  log: (text: string, error: unknown) => void;
}

export function button_label(view: UpdateView): string {
  switch (view.state) {
    case "checking":
      return "Checking…";
    case "available":
      return `Update to ${version_label(view.update?.version ?? "")}`;
    case "downloading":
      return view.percent > 0 ? `Updating ${view.percent}%` : "Updating …";
    case "restarting":
      return "Restarting…";
    case "current":
      return "Up to date";
    case "unavailable":
      return "Unavailable";
    default:
      return "Check updates";
  }
}

export function button_title(view: UpdateView): string {
  if (view.state === "unavailable") return "The update service is temporarily unavailable";
  if (view.state === "available" && view.update) return `Download and install Pellark ${version_label(view.update.version)}`;
  return "Check for application updates";
}

export function message_heading(view: UpdateView): string {
  if (view.state === "unavailable") return "Unable to check updates";
  return view.update ? "Update available" : "No updates available";
}

export const button_busy = (state: UpdateState) => state === "checking" || state === "downloading" || state === "restarting";

export interface UpdateButtonModel {
  view(): UpdateView;
  start(): void; // the check on appearance
  press(): void;
  dismiss(): void;
  dispose(): void;
}

export function create_update_button(deps: UpdaterDeps, changed: (view: UpdateView) => void): UpdateButtonModel {
  let view: UpdateView = { state: "idle", update: null, percent: 0, message: "" };
  let disposed = false;
  let back_to_idle: ReturnType<typeof setTimeout> | undefined;
  const set = (next: Partial<UpdateView>) => {
    if (disposed) return;
    view = { ...view, ...next };
    changed(view);
  };
  const failed = (error: unknown) => {
    deps.log("Update check unavailable", error);
    set({ state: "unavailable", update: null, message: UPDATE_FAILED_MESSAGE });
  };
  const check = () => {
    clearTimeout(back_to_idle);
    set({ state: "checking" });
    return check_for_update(deps.ask);
  };

  const download = async (update: AvailableUpdate) => {
    set({ state: "downloading", percent: 0, update });
    let total = 0;
    let downloaded = 0;
    try {
      await deps.download_and_install((event) => {
        if (event.event === "Started") total = Number(event.data?.contentLength) || 0;
        else if (event.event === "Progress") {
          downloaded += Number(event.data?.chunkLength) || 0;
          set({ percent: total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : 0 });
        } else if (event.event === "Finished") set({ percent: 100 });
      });
      set({ state: "restarting" });
      await deps.restart();
    } catch (error) {
      failed(error);
    }
  };

  return {
    view: () => view,
    start() {
      check().then(
        (update) => set(update ? { state: "available", update } : { state: "current", update: null }),
        (error) => {
          deps.log("Update check unavailable", error);
          set({ state: "unavailable", update: null });
          back_to_idle = setTimeout(() => set({ state: "idle" }), UNAVAILABLE_SHOWN_MS);
        },
      );
    },
    press() {
      if (button_busy(view.state)) return;
      if (view.update) {
        void download(view.update);
        return;
      }
      check().then(
        (update) =>
          set(
            update
              ? {
                  state: "available",
                  update,
                  message: `Pellark ${version_label(update.version)} is available. Click the update button to download and install it.`,
                }
              : { state: "current", update: null, message: NO_UPDATE_MESSAGE },
          ),
        failed,
      );
    },
    dismiss() {
      set({ message: "" });
    },
    dispose() {
      disposed = true;
      clearTimeout(back_to_idle);
    },
  };
}
