// The update button's model in the top bar, wired to the window's updater
// through the bridge; it stops when its component unmounts.
import { useEffect, useRef, useState } from "react";
import { NoWindowError, ask_updater, download_and_install, restart_after_update } from "../api/updates";
import { create_update_button, type UpdateButtonModel, type UpdateView } from "../services/updater";

// A host without a window has no updater: the button says so, the console
// need not.
const log = (text: string, error: unknown) => {
  if (!(error instanceof NoWindowError)) console.warn(text, error);
};

// The update button's state: what it shows, and its model's press and
// dismiss.
export function useUpdateButton() {
  const [view, setView] = useState<UpdateView>({ state: "idle", update: null, percent: 0, message: "" });
  const model = useRef<UpdateButtonModel | null>(null);
  useEffect(() => {
    const created = create_update_button({ ask: ask_updater, download_and_install, restart: restart_after_update, log }, setView);
    model.current = created;
    created.start();
    return () => created.dispose();
  }, []);
  return { view, press: () => model.current?.press(), dismiss: () => model.current?.dismiss() };
}
