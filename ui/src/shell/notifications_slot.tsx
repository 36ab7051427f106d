// The notifications panel behind the top bar's bell. The shell owns the
// bell and whether the panel is shown; the panel reports its unread count
// (also while closed, so the bell can show it).
import type { ReactNode } from "react";
import { NotificationsPanel as Panel } from "../views/notifications/NotificationsPanel";
import { panel_language, translate } from "../views/notifications/notifications";

export interface NotificationsPanelProps {
  shown: boolean;
  onClose: () => void;
  onUnreadChange: (count: number) => void;
}

export function NotificationsPanel(props: NotificationsPanelProps): ReactNode {
  return <Panel shown={props.shown} onClose={props.onClose} onUnreadChange={props.onUnreadChange} />;
}

// The bell's name, in the panel's language.
export function notifications_label(): string {
  return translate("Powiadomienia", panel_language(navigator.languages ?? [navigator.language]));
}
