// The notifications panel: the feed the core fetches from the gateway,
// validated again here, with read marks, the marketing switch and five
// filters, in a modal dialog over the page. Its texts go through the panel's
// own translation table.
import { useRef } from "react";
import { createPortal } from "react-dom";
import { BellOff, CheckCheck, RefreshCw, X } from "lucide-react";
import { PRODUCT_NAME } from "../../config";
import { StatePanel } from "../../design/components";
import { Switch } from "../../widgets/Switch";
import { NoticeDetail } from "./components/NoticeDetail";
import { NoticeList } from "./components/NoticeList";
import { FILTERS, FILTER_LABELS } from "./notifications";
import { useDialogKeys, useNotifications } from "./use_notifications";
import "./notifications.css";

export interface NotificationsPanelProps {
  shown: boolean;
  onClose: () => void;
  onUnreadChange: (count: number) => void;
}

export function NotificationsPanel({ shown, onClose, onUnreadChange }: NotificationsPanelProps) {
  const n = useNotifications(shown, onUnreadChange);
  const { t, loading, failed, checkedAt, filter, filtered, current, unread } = n;
  const box = useRef<HTMLDivElement>(null);
  useDialogKeys(shown, box, onClose);

  if (!shown) return null;

  const time_text = (date: Date) => new Intl.DateTimeFormat(n.locale, { hour: "2-digit", minute: "2-digit" }).format(date);

  const empty_heading = loading
    ? t("Pobieranie…")
    : failed
      ? t("Nie udało się pobrać powiadomień. Spróbuj ponownie.")
      : filter === "all"
        ? t("Jesteś na bieżąco!")
        : t("Brak wiadomości w tym widoku");

  return createPortal(
    <div
      className="notices-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={box} className="notices-panel" role="dialog" aria-modal="true" aria-labelledby="notices-title">
        <header className="notices-head">
          <div className="stack">
            <h2 id="notices-title" className="section-title">
              {t("Powiadomienia")}
            </h2>
            <p className="caption">{t("Aktualności, wskazówki i ważne komunikaty.")}</p>
          </div>
          <div className="row">
            {unread.length ? (
              <button type="button" className="btn ghost small" onClick={() => n.mark_read(n.visible.map((v) => v.id))}>
                <CheckCheck size={15} aria-hidden="true" />
                {t("Oznacz wszystkie jako przeczytane")}
              </button>
            ) : null}
            <button type="button" className="btn ghost small" disabled={loading} onClick={() => void n.fetch_feed()}>
              <RefreshCw size={15} aria-hidden="true" className={loading ? "notices-spin" : undefined} />
              {t("Odśwież")}
            </button>
            <button type="button" className="btn ghost icon" aria-label={t("Zamknij")} onClick={onClose}>
              <X size={18} aria-hidden="true" />
            </button>
          </div>
        </header>

        <div className="notices-filters" role="group" aria-label={t("Filtr powiadomień")}>
          {FILTERS.map((f) => (
            <button
              type="button"
              key={f}
              className={f === filter ? "notices-filter active" : "notices-filter"}
              aria-pressed={f === filter}
              onClick={() => n.setFilter(f)}
            >
              {t(FILTER_LABELS[f])}
            </button>
          ))}
        </div>

        {filtered.length === 0 ? (
          <div className="notices-empty">
            <StatePanel
              icon={<BellOff size={22} />}
              title={empty_heading}
              action={!loading && !failed ? <p className="caption">{t("Brak nowych powiadomień")}</p> : undefined}
            >
              {t("Aktualności produktu, przydatne wskazówki i ważne komunikaty pojawią się tutaj.")}
            </StatePanel>
          </div>
        ) : (
          <div className="notices-body">
            <NoticeList t={t} locale={n.locale} failed={failed} filtered={filtered} current={current} read={n.read} onChoose={n.choose} />
            {current ? (
              <NoticeDetail
                t={t}
                locale={n.locale}
                current={current}
                filtered={filtered}
                unreadFilter={filter === "unread"}
                onRead={() => n.mark_read([current.id])}
                onChoose={n.setChosenId}
              />
            ) : null}
          </div>
        )}

        <footer className="notices-foot">
          <span className="caption">
            {loading ? t("Pobieranie…") : checkedAt ? `${t("Ostatnio sprawdzono")}: ${time_text(checkedAt)}` : t("Jeszcze nie sprawdzono")}
          </span>
          <Switch checked={n.marketing} onChange={n.set_marketing} label={t("Powiadomienia marketingowe")} showLabel />
          <span className="caption">
            {PRODUCT_NAME} · {t("Centrum powiadomień")}
          </span>
        </footer>
      </div>
    </div>,
    document.body,
  );
}
