// The export menu: a button that offers the table-export formats.
import { useEffect, useId, useRef, useState } from "react";
import { Download } from "lucide-react";
import { EXPORT_FORMATS, type ExportFormat } from "../services/export";

// `compact`: the button shows only its icon; the label stays its accessible name.
export function ExportMenu(props: { onExport: (format: ExportFormat) => void; label?: string; disabled?: boolean; compact?: boolean }) {
  const [open, setOpen] = useState(false);
  const id = useId();
  const holder = useRef<HTMLDivElement>(null);
  const label = props.label ?? "Export";

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (!holder.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    holder.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Escape" && open) {
      event.stopPropagation();
      setOpen(false);
      holder.current?.querySelector<HTMLElement>("button")?.focus();
    }
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const items = [...(holder.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
      const at = items.indexOf(document.activeElement as HTMLElement);
      if (at < 0) return;
      event.preventDefault();
      items[(at + (event.key === "ArrowDown" ? 1 : items.length - 1)) % items.length].focus();
    }
  };

  return (
    <div className="menu-holder" ref={holder} onKeyDown={onKeyDown}>
      <button
        type="button"
        className={props.compact ? "btn secondary icon small" : "btn secondary"}
        aria-label={props.compact ? label : undefined}
        title={props.compact ? label : undefined}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        disabled={props.disabled}
        onClick={() => setOpen((o) => !o)}
      >
        <Download size={16} aria-hidden="true" />
        {props.compact ? null : label}
      </button>
      {open ? (
        <div className="menu" role="menu" id={id} aria-label={label}>
          {EXPORT_FORMATS.map(({ format, label: name }) => (
            <button
              key={format}
              type="button"
              role="menuitem"
              className="menu-item"
              onClick={() => {
                setOpen(false);
                props.onExport(format);
              }}
            >
              {name}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
