// The connection badge's state: the gateway's health probe when the layout
// appears and every 10 seconds; the browser's "offline" event turns it
// offline at once, its "online" event shows "checking" and probes again.
// Only the gateway's own origin is probed, so a machine without any outside
// network still reads "Online" while the gateway answers.
import { useState } from "react";
import { probe_gateway_health } from "../api/health";
import { usePoll, useWindowEvent } from "../hooks";

export type Connection = "checking" | "online" | "offline";

export const PROBE_INTERVAL_MS = 10_000;

export const CONNECTION_LABELS: Record<Connection, string> = {
  checking: "Checking",
  online: "Online",
  offline: "Offline",
};

export function useConnection(probe: () => Promise<boolean> = probe_gateway_health, interval = PROBE_INTERVAL_MS): Connection {
  const [state, setState] = useState<Connection>("checking");
  // Each browser event starts the probe loop afresh: the old loop's probe
  // still running is dropped, so it cannot undo the event. Going offline
  // probes again after an interval; coming online probes at once.
  const [round, setRound] = useState({ n: 0, immediate: true });
  usePoll(
    () => probe(),
    (ok) => setState(ok ? "online" : "offline"),
    { intervalMs: interval, immediate: round.immediate, onError: () => setState("offline") },
    [probe, round.n],
  );
  useWindowEvent("offline", () => {
    setState("offline");
    setRound((r) => ({ n: r.n + 1, immediate: false }));
  });
  useWindowEvent("online", () => {
    setState("checking");
    setRound((r) => ({ n: r.n + 1, immediate: true }));
  });
  return state;
}
