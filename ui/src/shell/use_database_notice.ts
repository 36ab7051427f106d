// Tells the user when the core found its database file damaged: an error
// notice with the core's text (where the file is, that nothing more is
// written to it, what to do), once at start when the check has already
// found it, and whenever the core reports it later.
import { useEffect } from "react";
import { get_database_damage, on_database_damaged } from "../api/database";
import { notify } from "../lib/notices";

export function useDatabaseNotice(): void {
  useEffect(() => {
    let live = true;
    const show = (message: string) => {
      if (live) notify(message, "error");
    };
    const stop = on_database_damaged(show);
    get_database_damage().then(
      (message) => {
        if (message) show(message);
      },
      () => {},
    );
    return () => {
      live = false;
      stop();
    };
  }, []);
}

export function DatabaseNotice(): null {
  useDatabaseNotice();
  return null;
}
