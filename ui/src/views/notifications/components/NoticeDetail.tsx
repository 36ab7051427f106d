// The notice on display: its category and time, title, text and blocks,
// and the previous / next buttons (with "mark as read" under "unread").
import { ChevronLeft, ChevronRight } from "lucide-react";
import { CATEGORY_LABELS, notice_date_time, type PanelNotification } from "../notifications";
import { BlockView } from "./NoticeBlocks";

export function NoticeDetail(props: {
  t: (key: string) => string;
  locale: string;
  current: PanelNotification;
  filtered: PanelNotification[];
  unreadFilter: boolean;
  onRead: () => void;
  onChoose: (id: string) => void;
}) {
  const { t, current, filtered } = props;
  const index = filtered.indexOf(current);
  return (
    <article className="notices-detail" aria-label={current.title}>
      <div className="notices-detail-scroll">
        <div className="row notices-meta">
          <span className={`notices-category ${current.category}`}>{t(CATEGORY_LABELS[current.category])}</span>
          <span className="caption">{notice_date_time(current.published, props.locale)}</span>
        </div>
        <h3 className="notices-title">{current.title}</h3>
        <p className="notices-text">{current.body}</p>
        <div className="notices-blocks">
          {current.blocks.map((block, i) => (
            <BlockView key={i} block={block} />
          ))}
        </div>
      </div>
      <footer className="row notices-detail-foot">
        {props.unreadFilter ? (
          <button type="button" className="btn small" onClick={props.onRead}>
            {t("Oznacz jako przeczytane")}
          </button>
        ) : null}
        <span className="grow" />
        <button type="button" className="btn small" disabled={index <= 0} onClick={() => props.onChoose(filtered[index - 1].id)}>
          <ChevronLeft size={15} aria-hidden="true" />
          {t("Poprzednia")}
        </button>
        <button type="button" className="btn small" disabled={index < 0 || index >= filtered.length - 1} onClick={() => props.onChoose(filtered[index + 1].id)}>
          {t("Następna")}
          <ChevronRight size={15} aria-hidden="true" />
        </button>
      </footer>
    </article>
  );
}
