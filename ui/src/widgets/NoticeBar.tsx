// The notice bar under the top bar: one notice at a time, replaced by the
// next; success notices go after 5 seconds.
import { useEffect, useState } from "react";
import { CircleCheck, TriangleAlert, X } from "lucide-react";
import { NOTICE_EVENT, type Notice, type NoticeDetail } from "../lib/notices";

const SUCCESS_NOTICE_MS = 5000;

export function NoticeBar() {
  const [notice, setNotice] = useState<Notice | null>(null);

  useEffect(() => {
    const listener = (event: Event) => {
      const detail = (event as CustomEvent<NoticeDetail>).detail;
      if (!detail || "clear" in detail) return setNotice(null);
      if (typeof detail.message !== "string") return;
      setNotice({ message: detail.message, level: detail.level ?? "info", action: detail.action });
    };
    window.addEventListener(NOTICE_EVENT, listener);
    return () => window.removeEventListener(NOTICE_EVENT, listener);
  }, []);

  useEffect(() => {
    if (notice?.level !== "success") return;
    const timer = setTimeout(() => setNotice((n) => (n === notice ? null : n)), SUCCESS_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  if (!notice) return null;
  const warn = notice.level === "error" || notice.level === "warning";
  const Icon = warn ? TriangleAlert : CircleCheck;
  return (
    <div className={`notice ${notice.level}`} role="alert">
      <Icon size={16} aria-hidden="true" className="notice-icon" />
      <span className="grow">{notice.message}</span>
      {notice.action ? (
        <button type="button" className="btn secondary small" onClick={notice.action.onClick}>
          {notice.action.label}
        </button>
      ) : null}
      <button type="button" className="btn ghost icon small" aria-label="Dismiss notification" onClick={() => setNotice(null)}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
