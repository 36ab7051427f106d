// The top bar's bell: opens the notifications panel and shows a dot while
// something visible is unread. The panel itself comes through the shell's
// notifications slot.
import { useCallback, useMemo, useState } from "react";
import { Bell } from "lucide-react";
import { NotificationsPanel } from "../../shell/notifications_slot";
import { panel_language, translate } from "./notifications";

export function NotificationsBell() {
  const [shown, setShown] = useState(false);
  const [unread, setUnread] = useState(0);
  const label = useMemo(() => translate("Powiadomienia", panel_language(navigator.languages ?? [navigator.language])), []);
  const close = useCallback(() => setShown(false), []);
  return (
    <>
      <button type="button" className="btn ghost icon notices-bell" aria-label={label} aria-haspopup="dialog" title={label} onClick={() => setShown(true)}>
        <Bell size={18} aria-hidden="true" />
        {unread > 0 ? <span className="notices-bell-dot" aria-hidden="true" /> : null}
      </button>
      <NotificationsPanel shown={shown} onClose={close} onUnreadChange={setUnread} />
    </>
  );
}
