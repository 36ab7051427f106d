// The list of notices under the filters: icon, unread dot, title, a preview
// of the text and the date.
import { CircleAlert, Lightbulb, Newspaper, Settings, ShieldAlert, Sparkles, Tag, type LucideIcon } from "lucide-react";
import { notice_date, type Category, type PanelNotification } from "../notifications";

const ICONS: Record<Category, LucideIcon> = {
  news: Newspaper,
  tip: Lightbulb,
  important: CircleAlert,
  system: Settings,
  update: Sparkles,
  promotion: Tag,
  security: ShieldAlert,
};

const PREVIEW_LENGTH = 120;

export function NoticeList(props: {
  t: (key: string) => string;
  locale: string;
  failed: boolean;
  filtered: PanelNotification[];
  current: PanelNotification | null;
  read: string[];
  onChoose: (n: PanelNotification) => void;
}) {
  const { t, failed, filtered, current, read } = props;
  return (
    <section className="notices-list" aria-label={t("Wiadomości")}>
      {failed ? <p className="notices-failed">{t("Nie udało się pobrać powiadomień. Spróbuj ponownie.")}</p> : null}
      <ul>
        {filtered.map((n) => {
          const Icon = ICONS[n.category];
          const isUnread = !read.includes(n.id);
          return (
            <li key={n.id}>
              <button
                type="button"
                className={n === current ? "notices-item active" : "notices-item"}
                aria-current={n === current ? "true" : undefined}
                onClick={() => props.onChoose(n)}
              >
                <span className={`notices-icon ${n.category}`} aria-hidden="true">
                  <Icon size={16} />
                </span>
                <span className="notices-item-text">
                  <span className="notices-item-title">
                    {isUnread ? <span className="notices-dot" aria-label={t("Nieprzeczytane")} /> : null}
                    {n.title}
                  </span>
                  <span className="caption notices-preview">{n.body.slice(0, PREVIEW_LENGTH)}</span>
                  <span className="caption">{notice_date(n.published, props.locale)}</span>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
