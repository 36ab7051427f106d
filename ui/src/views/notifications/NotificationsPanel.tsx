// The notifications panel: the feed the core fetches from the gateway,
// validated again here, with read marks, the marketing switch and five
// filters, in a modal dialog over the page. Its texts go through the panel's
// own translation table.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import {
  BellOff,
  CheckCheck,
  ChevronLeft,
  ChevronRight,
  CircleAlert,
  ExternalLink,
  Lightbulb,
  Newspaper,
  RefreshCw,
  Settings,
  ShieldAlert,
  Sparkles,
  Tag,
  X,
  type LucideIcon,
} from "lucide-react";
import { load_notifications } from "../../api/notifications";
import { useMounted } from "../../hooks";
import { PRODUCT_NAME } from "../../config";
import { StatePanel } from "../../design/components";
import { cycle_focus } from "../../widgets/Modal";
import { Switch } from "../../widgets/Switch";
import { ContentLink, Markdown } from "./markdown";
import {
  CATEGORY_LABELS,
  FILTERS,
  FILTER_LABELS,
  LOCALES,
  MARKETING_KEY,
  apply_filter,
  load_read_ids,
  panel_language,
  store_read_ids,
  translate,
  validate_notifications,
  visible_notifications,
  with_read,
  type Block,
  type Category,
  type Filter,
  type PanelNotification,
} from "./notifications";
import "./notifications.css";

export interface NotificationsPanelProps {
  shown: boolean;
  onClose: () => void;
  onUnreadChange: (count: number) => void;
}

const ICONS: Record<Category, LucideIcon> = {
  news: Newspaper,
  tip: Lightbulb,
  important: CircleAlert,
  system: Settings,
  update: Sparkles,
  promotion: Tag,
  security: ShieldAlert,
};

// What Tab and Shift-Tab cycle through inside the dialog.
const CYCLED = "button:not([disabled]), select:not([disabled]), a[href]";
const PREVIEW_LENGTH = 120;

function BlockView({ block }: { block: Block }): ReactNode {
  switch (block.type) {
    case "markdown":
      return <Markdown text={block.text} />;
    case "heading":
      return <h3>{block.text}</h3>;
    case "paragraph":
      return <p>{block.emphasis === "strong" ? <strong>{block.text}</strong> : block.text}</p>;
    case "quote":
      return <blockquote>{block.text}</blockquote>;
    case "callout":
      return <aside className={`notice-callout ${block.tone}`}>{block.text}</aside>;
    case "list":
      return (
        <ul>
          {block.items.map((item, i) => (
            <li key={i}>{item}</li>
          ))}
        </ul>
      );
    case "image":
      return <NoticeImage src={block.src} alt={block.alt} caption={block.caption} />;
    case "cta":
      return (
        <p>
          <ContentLink url={block.url} className="btn primary">
            {block.label}
          </ContentLink>
        </p>
      );
    case "link":
      return (
        <p>
          <ContentLink url={block.url} className="notice-link">
            {block.label}
            <ExternalLink size={13} aria-label="(opens externally)" />
          </ContentLink>
        </p>
      );
  }
}

export function NotificationsPanel({ shown, onClose, onUnreadChange }: NotificationsPanelProps) {
  const language = useMemo(() => panel_language(typeof navigator === "undefined" ? [] : (navigator.languages ?? [navigator.language])), []);
  const t = useCallback((key: string) => translate(key, language), [language]);
  const locale = LOCALES[language];

  const [list, setList] = useState<PanelNotification[]>([]);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const [checkedAt, setCheckedAt] = useState<Date | null>(null);
  const [read, setRead] = useState<string[]>(() => load_read_ids());
  const [marketing, setMarketing] = useState(() => localStorage.getItem(MARKETING_KEY) === "true");
  const [filter, setFilter] = useState<Filter>("all");
  const [chosenId, setChosenId] = useState<string | null>(null);

  const inFlight = useRef(false);
  const live = useMounted();

  const fetch_feed = useCallback(async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setLoading(true);
    try {
      const answer = await load_notifications();
      if (!live.current) return;
      setList(validate_notifications(answer?.items));
      setCheckedAt(new Date());
      setFailed(false);
    } catch {
      if (live.current) setFailed(true); // the previous list stays
    } finally {
      inFlight.current = false;
      if (live.current) setLoading(false);
    }
  }, [live]);

  // Once when the top bar first shows, then on every opening.
  useEffect(() => {
    void fetch_feed();
  }, [fetch_feed]);
  const wasShown = useRef(shown);
  useEffect(() => {
    if (shown && !wasShown.current) void fetch_feed();
    wasShown.current = shown;
  }, [shown, fetch_feed]);

  const visible = useMemo(() => visible_notifications(list, marketing), [list, marketing]);
  const unread = visible.filter((n) => !read.includes(n.id));
  useEffect(() => onUnreadChange(unread.length), [unread.length, onUnreadChange]);

  const filtered = useMemo(() => apply_filter(visible, filter, read), [visible, filter, read]);
  const current = filtered.find((n) => n.id === chosenId) ?? filtered[0] ?? null;
  const index = current ? filtered.indexOf(current) : -1;

  const mark_read = useCallback((ids: string[]) => {
    setRead((before) => {
      if (ids.every((id) => before.includes(id))) return before;
      const next = with_read(before, ids);
      store_read_ids(next);
      return next;
    });
  }, []);

  // While the panel is open, the notification on display counts as read
  // (except under "unread", where reading is explicit).
  useEffect(() => {
    if (shown && current && filter !== "unread") mark_read([current.id]);
  }, [shown, current, filter, mark_read]);

  const set_marketing = (on: boolean) => {
    setMarketing(on);
    localStorage.setItem(MARKETING_KEY, on ? "true" : "false");
  };

  // Modal behaviour: focus in and back, no page scroll, Escape closes.
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    if (!shown) return;
    const before = document.activeElement as HTMLElement | null;
    box.current?.querySelector<HTMLElement>(CYCLED)?.focus();
    const html = document.documentElement;
    const overflow = [html.style.overflow, document.body.style.overflow];
    html.style.overflow = "hidden";
    document.body.style.overflow = "hidden";
    // On the document, not the dialog: a pressed button may vanish and
    // leave the focus on the page's body.
    const keys = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        close.current();
      } else if (box.current) cycle_focus(event, box.current, CYCLED);
    };
    document.addEventListener("keydown", keys);
    return () => {
      document.removeEventListener("keydown", keys);
      html.style.overflow = overflow[0];
      document.body.style.overflow = overflow[1];
      before?.focus?.();
    };
  }, [shown]);

  if (!shown) return null;

  const time_text = (date: Date) => new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(date);
  const date_text = (n: PanelNotification) => new Date(n.published).toLocaleDateString(locale);
  const date_time_text = (n: PanelNotification) => new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(new Date(n.published));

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
              <button type="button" className="btn ghost small" onClick={() => mark_read(visible.map((n) => n.id))}>
                <CheckCheck size={15} aria-hidden="true" />
                {t("Oznacz wszystkie jako przeczytane")}
              </button>
            ) : null}
            <button type="button" className="btn ghost small" disabled={loading} onClick={() => void fetch_feed()}>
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
              onClick={() => {
                setFilter(f);
                setChosenId(null);
              }}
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
                        onClick={() => {
                          setChosenId(n.id);
                          if (filter !== "unread") mark_read([n.id]);
                        }}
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
                          <span className="caption">{date_text(n)}</span>
                        </span>
                      </button>
                    </li>
                  );
                })}
              </ul>
            </section>
            {current ? (
              <article className="notices-detail" aria-label={current.title}>
                <div className="notices-detail-scroll">
                  <div className="row notices-meta">
                    <span className={`notices-category ${current.category}`}>{t(CATEGORY_LABELS[current.category])}</span>
                    <span className="caption">{date_time_text(current)}</span>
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
                  {filter === "unread" ? (
                    <button type="button" className="btn small" onClick={() => mark_read([current.id])}>
                      {t("Oznacz jako przeczytane")}
                    </button>
                  ) : null}
                  <span className="grow" />
                  <button type="button" className="btn small" disabled={index <= 0} onClick={() => setChosenId(filtered[index - 1].id)}>
                    <ChevronLeft size={15} aria-hidden="true" />
                    {t("Poprzednia")}
                  </button>
                  <button
                    type="button"
                    className="btn small"
                    disabled={index < 0 || index >= filtered.length - 1}
                    onClick={() => setChosenId(filtered[index + 1].id)}
                  >
                    {t("Następna")}
                    <ChevronRight size={15} aria-hidden="true" />
                  </button>
                </footer>
              </article>
            ) : null}
          </div>
        )}

        <footer className="notices-foot">
          <span className="caption">
            {loading ? t("Pobieranie…") : checkedAt ? `${t("Ostatnio sprawdzono")}: ${time_text(checkedAt)}` : t("Jeszcze nie sprawdzono")}
          </span>
          <Switch checked={marketing} onChange={set_marketing} label={t("Powiadomienia marketingowe")} showLabel />
          <span className="caption">
            {PRODUCT_NAME} · {t("Centrum powiadomień")}
          </span>
        </footer>
      </div>
    </div>,
    document.body,
  );
}

// An image of a notice; one that cannot load (blocked or gone) takes its
// caption with it, so no caption is left describing nothing.
function NoticeImage({ src, alt, caption }: { src: string; alt: string; caption?: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return (
    <figure className="notice-figure">
      <img src={src} alt={alt} loading="lazy" referrerPolicy="no-referrer" onError={() => setFailed(true)} />
      {caption ? <figcaption className="caption">{caption}</figcaption> : null}
    </figure>
  );
}
