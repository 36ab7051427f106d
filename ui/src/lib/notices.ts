// Notices: one bar under the top bar, fed by the window event
// "orvantis:notice". Any code may raise or clear the notice; the bar
// (widgets/NoticeBar) shows the latest one.

export const NOTICE_EVENT = "orvantis:notice";

export type NoticeLevel = "info" | "success" | "warning" | "error";

export interface NoticeAction {
  label: string;
  onClick: () => void;
}

export interface Notice {
  message: string;
  level: NoticeLevel;
  action?: NoticeAction;
}

export type NoticeDetail = Notice | { clear: true };

export function notify(message: string, level: NoticeLevel = "info", action?: NoticeAction): void {
  const detail: NoticeDetail = action ? { message, level, action } : { message, level };
  window.dispatchEvent(new CustomEvent(NOTICE_EVENT, { detail }));
}

export function clear_notice(): void {
  window.dispatchEvent(new CustomEvent(NOTICE_EVENT, { detail: { clear: true } }));
}
