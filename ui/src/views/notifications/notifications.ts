// The notifications panel's rules: which feed items are shown (validated
// again here, whatever the core let through), which content blocks and URLs
// are kept, read ids and the marketing switch in local storage, the filters,
// and the panel's own translation table.
import type { Notification } from "../../records";
import { MAKER_DOMAIN } from "../../widgets/PageHeader";

export const APP_ID = "pellark";
export const CONTENT_HOST = MAKER_DOMAIN;
export const READ_KEY = `${APP_ID}.notifications.read.v1`;
export const MARKETING_KEY = `${APP_ID}.notifications.marketing`;
export const READ_LIMIT = 500;

export const CATEGORIES = ["news", "tip", "important", "system", "update", "promotion", "security"] as const;
export type Category = (typeof CATEGORIES)[number];

export type Block =
  | { type: "markdown" | "heading" | "quote"; text: string }
  | { type: "paragraph"; text: string; emphasis?: string }
  | { type: "callout"; text: string; tone: "info" | "success" | "warning" }
  | { type: "list"; items: string[] }
  | { type: "image"; src: string; alt: string; caption?: string }
  | { type: "cta" | "link"; label: string; url: string };

// A feed entry as the panel keeps it: category normalised, blocks checked.
export interface PanelNotification extends Omit<Notification, "category" | "blocks"> {
  category: Category;
  blocks: Block[];
  published: number; // published_at in milliseconds
}

// ---------------------------------------------------------------------------
// Content URLs: only the maker's site, only its help, docs and media paths.

const APP_ID_FORM = /^[a-z0-9-]+$/;
const escape_regex = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

function url_form(kind: "link" | "media", host: string, app: string): RegExp | null {
  if (!APP_ID_FORM.test(app)) return null;
  const origin = `https://${escape_regex(host)}`;
  return kind === "link"
    ? new RegExp(`^${origin}/apps/${app}/(help|docs)/[A-Za-z0-9/_-]*$`)
    : new RegExp(`^${origin}/media/${app}/[A-Za-z0-9/_-]+\\.(png|jpg|jpeg|webp)$`);
}

// The text itself must have the exact form: no port, credentials, query or
// fragment can hide in it, and nothing is normalised before the check.
function valid_content_url(kind: "link" | "media", url: unknown, host: string, app: string): url is string {
  if (typeof url !== "string" || url.length > 2048) return false;
  const form = url_form(kind, host, app);
  if (!form || !form.test(url)) return false;
  try {
    return new URL(url).hostname === host;
  } catch {
    return false;
  }
}

export const is_valid_link_url = (url: unknown, host = CONTENT_HOST, app = APP_ID): url is string => valid_content_url("link", url, host, app);
export const is_valid_media_url = (url: unknown, host = CONTENT_HOST, app = APP_ID): url is string => valid_content_url("media", url, host, app);

// ---------------------------------------------------------------------------
// Blocks.

const is_object = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text_within = (v: unknown, max: number): v is string => typeof v === "string" && v.length <= max;
const TONES = ["info", "success", "warning"];

export function valid_block(raw: unknown): Block | null {
  if (!is_object(raw)) return null;
  switch (raw.type) {
    case "markdown":
    case "heading":
    case "quote":
      return text_within(raw.text, 8000) ? { type: raw.type, text: raw.text } : null;
    case "paragraph":
      return text_within(raw.text, 8000) ? { type: "paragraph", text: raw.text, emphasis: raw.emphasis === "strong" ? "strong" : undefined } : null;
    case "callout":
      return text_within(raw.text, 8000) && TONES.includes(raw.tone as string)
        ? { type: "callout", text: raw.text, tone: raw.tone as "info" | "success" | "warning" }
        : null;
    case "list":
      return Array.isArray(raw.items) && raw.items.length <= 30 && raw.items.every((item) => text_within(item, 1000))
        ? { type: "list", items: raw.items as string[] }
        : null;
    case "image": {
      const alt = raw.alt ?? "";
      const caption = raw.caption;
      if (!is_valid_media_url(raw.src) || !text_within(alt, 300)) return null;
      if (caption !== undefined && caption !== null && !text_within(caption, 500)) return null;
      return { type: "image", src: raw.src, alt, caption: typeof caption === "string" ? caption : undefined };
    }
    case "cta":
    case "link":
      return text_within(raw.label, 200) && raw.label.trim() !== "" && is_valid_link_url(raw.url) ? { type: raw.type, label: raw.label, url: raw.url } : null;
    default:
      return null;
  }
}

// ---------------------------------------------------------------------------
// Feed items.

function time_of(value: unknown): number | null {
  if (typeof value !== "string" || !value) return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}

// The items the panel shows, in order: security notices first, then newest
// first. Anything invalid, not yet published or expired is left out.
export function validate_notifications(items: unknown, now: number = Date.now()): PanelNotification[] {
  if (!Array.isArray(items)) return [];
  const kept: PanelNotification[] = [];
  const seen = new Set<string>();
  for (const raw of items.slice(0, 100)) {
    if (!is_object(raw)) continue;
    const { id, title, body } = raw;
    if (typeof id !== "string" || id.length < 1 || id.length > 128) continue;
    if (!text_within(title, 200) || !text_within(body, 8000)) continue;
    const published = time_of(raw.published_at);
    const expires = time_of(raw.expires_at);
    if (published === null || published > now || expires === null || expires <= now) continue;
    const version = raw.version;
    if (!(version === undefined || version === null || version === 0 || version === 1)) continue;
    if (seen.has(id)) continue;
    seen.add(id);
    const category = CATEGORIES.includes(raw.category as Category) ? (raw.category as Category) : "news";
    const blocks = Array.isArray(raw.blocks)
      ? raw.blocks
          .slice(0, 40)
          .map(valid_block)
          .filter((b): b is Block => b !== null)
      : [];
    kept.push({
      id,
      title,
      body,
      published_at: raw.published_at as string,
      expires_at: raw.expires_at as string,
      version: (version as number | null | undefined) ?? null,
      category,
      blocks,
      published,
    });
  }
  const rank = (n: PanelNotification) => (n.category === "security" ? 0 : 1);
  return kept.sort((a, b) => rank(a) - rank(b) || b.published - a.published);
}

// ---------------------------------------------------------------------------
// Visibility, filters, read ids.

export const FILTERS = ["all", "unread", "news", "tip", "important"] as const;
export type Filter = (typeof FILTERS)[number];

export const visible_notifications = (list: PanelNotification[], marketing: boolean) => (marketing ? list : list.filter((n) => n.category !== "promotion"));

export function apply_filter(list: PanelNotification[], filter: Filter, read: readonly string[]): PanelNotification[] {
  switch (filter) {
    case "all":
      return list;
    case "unread":
      return list.filter((n) => !read.includes(n.id));
    case "news":
      return list.filter((n) => n.category === "news" || n.category === "update");
    case "tip":
      return list.filter((n) => n.category === "tip");
    case "important":
      return list.filter((n) => n.category === "important" || n.category === "system" || n.category === "security");
  }
}

// The read ids with `ids` added (no duplicates), the newest READ_LIMIT kept.
export function with_read(read: readonly string[], ids: readonly string[]): string[] {
  const next = [...read];
  for (const id of ids) if (!next.includes(id)) next.push(id);
  return next.slice(-READ_LIMIT);
}

export function load_read_ids(storage: Storage = localStorage): string[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(READ_KEY) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === "string").slice(-READ_LIMIT) : [];
  } catch {
    return [];
  }
}

export function store_read_ids(ids: readonly string[], storage: Storage = localStorage): void {
  storage.setItem(READ_KEY, JSON.stringify(ids.slice(-READ_LIMIT)));
}

// The panel's one date format: the list shows a notice's date, the detail
// the same date with the time after it.
const DATE_STYLE = { dateStyle: "medium" } as const;
export const notice_date = (published: number, locale: string) => new Intl.DateTimeFormat(locale, DATE_STYLE).format(new Date(published));
export const notice_date_time = (published: number, locale: string) =>
  new Intl.DateTimeFormat(locale, { ...DATE_STYLE, timeStyle: "short" }).format(new Date(published));

// ---------------------------------------------------------------------------
// Language: the panel's texts are keyed by their Polish form.

export type Language = "pl" | "en" | "de" | "fr" | "it";
const LANGUAGES: Language[] = ["pl", "en", "de", "fr", "it"];
export const LOCALES: Record<Language, string> = { pl: "pl-PL", en: "en-US", de: "de-DE", fr: "fr-FR", it: "it-IT" };

// Renderings in the order English, German, French, Italian.
const TRANSLATIONS: Record<string, [string, string, string, string]> = {
  Powiadomienia: ["Notifications", "Benachrichtigungen", "Notifications", "Notifiche"],
  "Aktualności, wskazówki i ważne komunikaty.": [
    "News, tips and important messages.",
    "Neuigkeiten, Tipps und wichtige Mitteilungen.",
    "Actualités, conseils et messages importants.",
    "Novità, consigli e messaggi importanti.",
  ],
  "Filtr powiadomień": ["Notification filter", "Benachrichtigungsfilter", "Filtre des notifications", "Filtro notifiche"],
  Wszystkie: ["All", "Alle", "Tous", "Tutti"],
  Nieprzeczytane: ["Unread", "Ungelesen", "Non lus", "Non letti"],
  nieprzeczytane: ["unread", "ungelesen", "non lus", "non letti"],
  Aktualności: ["News", "Neuigkeiten", "Actualités", "Novità"],
  Wskazówki: ["Tips", "Tipps", "Conseils", "Consigli"],
  Ważne: ["Important", "Wichtig", "Important", "Importante"],
  System: ["System", "System", "Système", "Sistema"],
  Aktualizacje: ["Updates", "Updates", "Mises à jour", "Aggiornamenti"],
  Promocje: ["Promotions", "Angebote", "Promotions", "Promozioni"],
  Bezpieczeństwo: ["Security", "Sicherheit", "Sécurité", "Sicurezza"],
  Odśwież: ["Refresh", "Aktualisieren", "Actualiser", "Aggiorna"],
  Zamknij: ["Close", "Schließen", "Fermer", "Chiudi"],
  Wiadomości: ["Messages", "Nachrichten", "Messages", "Messaggi"],
  "Oznacz wszystkie jako przeczytane": ["Mark all as read", "Alle als gelesen markieren", "Tout marquer comme lu", "Segna tutti come letti"],
  "Oznacz jako przeczytane": ["Mark as read", "Als gelesen markieren", "Marquer comme lu", "Segna come letto"],
  Poprzednia: ["Previous", "Zurück", "Précédent", "Precedente"],
  Następna: ["Next", "Weiter", "Suivant", "Successivo"],
  "Pobieranie…": ["Loading…", "Wird geladen…", "Chargement…", "Caricamento…"],
  "Nie udało się pobrać powiadomień. Spróbuj ponownie.": [
    "Could not load notifications. Try again.",
    "Benachrichtigungen konnten nicht geladen werden. Versuche es erneut.",
    "Impossible de charger les notifications. Réessayez.",
    "Impossibile caricare le notifiche. Riprova.",
  ],
  "Jesteś na bieżąco!": ["You’re all caught up!", "Du bist auf dem Laufenden!", "Vous êtes à jour !", "Sei al passo!"],
  "Brak wiadomości w tym widoku": [
    "No messages in this view",
    "Keine Nachrichten in dieser Ansicht",
    "Aucun message dans cette vue",
    "Nessun messaggio in questa vista",
  ],
  "Aktualności produktu, przydatne wskazówki i ważne komunikaty pojawią się tutaj.": [
    "Product updates, useful tips and important announcements will appear here.",
    "Produktneuigkeiten, hilfreiche Tipps und wichtige Mitteilungen erscheinen hier.",
    "Les nouveautés, conseils et annonces importantes apparaîtront ici.",
    "Qui appariranno novità, consigli utili e comunicazioni importanti.",
  ],
  "Brak nowych powiadomień": ["No new notifications", "Keine neuen Benachrichtigungen", "Aucune nouvelle notification", "Nessuna nuova notifica"],
  "Ostatnio sprawdzono": ["Last checked", "Zuletzt geprüft", "Dernière vérification", "Ultimo controllo"],
  "Jeszcze nie sprawdzono": ["Not checked yet", "Noch nicht geprüft", "Pas encore vérifié", "Non ancora controllato"],
  "Powiadomienia marketingowe": ["Marketing notifications", "Marketingbenachrichtigungen", "Notifications marketing", "Notifiche marketing"],
  "Centrum powiadomień": ["Notification Center", "Mitteilungszentrale", "Centre de notifications", "Centro notifiche"],
};

// Polish shows the key itself; a key missing from the table shows as it is.
export function translate(key: string, language: Language): string {
  if (language === "pl") return key;
  const row = TRANSLATIONS[key];
  return row ? row[LANGUAGES.indexOf(language) - 1] : key;
}

// The bell's name with its unread count, all in one language.
export function bell_label(unread: number, language: Language): string {
  const name = translate("Powiadomienia", language);
  return unread > 0 ? `${name}, ${unread} ${translate("nieprzeczytane", language)}` : name;
}

// The first preferred language the panel speaks, by primary subtag; else English.
export function panel_language(preferred: readonly string[]): Language {
  for (const tag of preferred) {
    const primary = tag.split(/[-_]/)[0].toLowerCase() as Language;
    if (LANGUAGES.includes(primary)) return primary;
  }
  return "en";
}

export const CATEGORY_LABELS: Record<Category, string> = {
  news: "Aktualności",
  tip: "Wskazówki",
  important: "Ważne",
  system: "System",
  update: "Aktualizacje",
  promotion: "Promocje",
  security: "Bezpieczeństwo",
};

export const FILTER_LABELS: Record<Filter, string> = {
  all: "Wszystkie",
  unread: "Nieprzeczytane",
  news: "Aktualności",
  tip: "Wskazówki",
  important: "Ważne",
};
