// The core's database file: whether the check after start-up found it
// damaged (the text to show, else null), and the event the core pushes when
// it does.
import { listen_event } from "./transport/bridge";
import { DATABASE_DAMAGED } from "../lib/keys";
import { call } from "./call";

export const get_database_damage = () => call("get_database_damage", {});

// Calls `handler` with the damage text each time the core reports it; answers the stop function.
export const on_database_damaged = (handler: (message: string) => void) =>
  listen_event(DATABASE_DAMAGED, (payload) => {
    const message = payload && typeof payload === "object" ? (payload as { message?: unknown }).message : undefined;
    if (typeof message === "string") handler(message);
  });
