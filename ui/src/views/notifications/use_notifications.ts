// useNotifications: the panel's state. The feed is fetched once when the top
// bar first shows and again on every opening (one fetch at a time; a failed
// fetch keeps the list), read marks are stored, the marketing switch too;
// the notification on display counts as read while the panel is open
// (except under "unread", where reading is explicit). useDialogKeys: the
// panel's modal behaviour.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { load_notifications } from "../../api/notifications";
import { useBusy, useMounted } from "../../hooks";
import { cycle_focus } from "../../widgets/Modal";
import {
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
  type Filter,
  type PanelNotification,
} from "./notifications";

// What Tab and Shift-Tab cycle through inside the dialog.
export const CYCLED = "button:not([disabled]), select:not([disabled]), a[href]";

export function useNotifications(shown: boolean, onUnreadChange: (count: number) => void) {
  const language = useMemo(() => panel_language(typeof navigator === "undefined" ? [] : (navigator.languages ?? [navigator.language])), []);
  const t = useCallback((key: string) => translate(key, language), [language]);
  const locale = LOCALES[language];

  const [list, setList] = useState<PanelNotification[]>([]);
  const [failed, setFailed] = useState(false);
  const [checkedAt, setCheckedAt] = useState<Date | null>(null);
  const [read, setRead] = useState<string[]>(() => load_read_ids());
  const [marketing, setMarketing] = useState(() => localStorage.getItem(MARKETING_KEY) === "true");
  const [filter, setFilterState] = useState<Filter>("all");
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [loading, run] = useBusy();
  const mounted = useMounted();

  const fetch_feed = useCallback(
    () =>
      run(async () => {
        try {
          const answer = await load_notifications();
          if (!mounted.current) return;
          setList(validate_notifications(answer?.items));
          setCheckedAt(new Date());
          setFailed(false);
        } catch {
          if (mounted.current) setFailed(true); // the previous list stays
        }
      }),
    [run, mounted],
  );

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

  const mark_read = useCallback((ids: string[]) => {
    setRead((before) => {
      if (ids.every((id) => before.includes(id))) return before;
      const next = with_read(before, ids);
      store_read_ids(next);
      return next;
    });
  }, []);

  useEffect(() => {
    if (shown && current && filter !== "unread") mark_read([current.id]);
  }, [shown, current, filter, mark_read]);

  const set_marketing = (on: boolean) => {
    setMarketing(on);
    localStorage.setItem(MARKETING_KEY, on ? "true" : "false");
  };

  const setFilter = (f: Filter) => {
    setFilterState(f);
    setChosenId(null);
  };

  const choose = (n: PanelNotification) => {
    setChosenId(n.id);
    if (filter !== "unread") mark_read([n.id]);
  };

  return {
    t,
    locale,
    loading,
    failed,
    checkedAt,
    read,
    marketing,
    set_marketing,
    filter,
    setFilter,
    visible,
    unread,
    filtered,
    current,
    choose,
    setChosenId,
    mark_read,
    fetch_feed,
  };
}

// While shown: the focus moves in (and back afterwards), the page does not
// scroll, Escape closes and Tab cycles inside the box.
export function useDialogKeys(shown: boolean, box: RefObject<HTMLDivElement | null>, onClose: () => void) {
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
  }, [shown, box]);
}
