// The notifications panel behind the top bar's bell. The shell owns the
// bell and whether the panel is shown; the panel reports its unread count
// (also while closed, so the bell can show it).
import type { ReactNode } from "react";
import { NotificationsPanel as Panel } from "../views/notifications/NotificationsPanel";
import { bell_label, panel_language } from "../views/notifications/notifications";

export interface NotificationsPanelProps {
  shown: boolean;
  onClose: () => void;
  onUnreadChange: (count: number) => void;
}

export function NotificationsPanel(props: NotificationsPanelProps): ReactNode {
  return <Panel shown={props.shown} onClose={props.onClose} onUnreadChange={props.onUnreadChange} />;
}

// The bell's name and unread count, in the panel's language.
export function notifications_label(unread: number): string {
  return bell_label(unread, panel_language(navigator.languages ?? [navigator.language]));
}
