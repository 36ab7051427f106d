// The account's alerts on the gateway: listed (decoded here: an alert
// without an id is left out), and marked read one by one. Failures raise no
// notice: the Automation view shows the load failure on its own line and
// ignores a failed mark.
import { id, list, record, str } from "../lib/read";
import { gateway, segment } from "./call";

export interface Alert {
  id: number | string;
  kind?: string;
  message?: string;
  createdAt?: string;
  read?: boolean;
}

export const read_alert = (value: unknown): Alert | undefined => {
  const r = record(value);
  const alert_id = id(r?.id);
  if (!r || alert_id === undefined) return undefined;
  const alert: Alert = { id: alert_id, kind: str(r.kind, undefined), message: str(r.message, undefined), createdAt: str(r.createdAt, undefined) };
  if (typeof r.read === "boolean") alert.read = r.read;
  return alert;
};

export const list_alerts = async (): Promise<Alert[]> => list(await gateway<unknown>("/alerts", { silent: true }), read_alert);
export const mark_alert_read = (id: number | string) => gateway(`/alerts/${segment(id)}/read`, { method: "POST", silent: true });
