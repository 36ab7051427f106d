// The account's alerts on the gateway: listed, and marked read one by one.
// Failures raise no notice: the Automation view shows the load failure on its
// own line and ignores a failed mark.
import { gateway, segment } from "./call";

export interface Alert {
  id: number | string;
  kind?: string;
  message?: string;
  createdAt?: string;
  read?: boolean;
}

export const list_alerts = () => gateway<Alert[]>("/alerts", { silent: true });
export const mark_alert_read = (id: number | string) => gateway(`/alerts/${segment(id)}/read`, { method: "POST", silent: true });
