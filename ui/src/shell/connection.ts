// The connection badge's state: the gateway's health probe when the layout
// appears and every 10 seconds; the browser's "offline" event turns it
// offline at once, its "online" event shows "checking" and probes again.
// Only the gateway's own origin is probed, so a machine without any outside
// network still reads "Online" while the gateway answers.
import { useEffect, useState } from "react";
import { probe_gateway_health } from "../api/health";

export type Connection = "checking" | "online" | "offline";

export const PROBE_INTERVAL_MS = 10_000;

export const CONNECTION_LABELS: Record<Connection, string> = {
  checking: "Checking",
  online: "Online",
  offline: "Offline",
};

export function useConnection(probe: () => Promise<boolean> = probe_gateway_health, interval = PROBE_INTERVAL_MS): Connection {
  const [state, setState] = useState<Connection>("checking");
  useEffect(() => {
    // Every probe and every offline event takes a number; only the newest
    // one's outcome is shown, so a slow probe cannot undo a later event.
    let latest = 0;
    let live = true;
    const run = () => {
      const mine = ++latest;
      probe().then(
        (ok) => live && mine === latest && setState(ok ? "online" : "offline"),
        () => live && mine === latest && setState("offline"),
      );
    };
    const went_offline = () => {
      latest++;
      setState("offline");
    };
    const came_online = () => {
      setState("checking");
      run();
    };
    run();
    const timer = setInterval(run, interval);
    window.addEventListener("offline", went_offline);
    window.addEventListener("online", came_online);
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener("offline", went_offline);
      window.removeEventListener("online", came_online);
    };
  }, [probe, interval]);
  return state;
}
