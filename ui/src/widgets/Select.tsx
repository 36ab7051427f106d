// A select: a button showing the chosen option and a list drawn above the
// page in fixed position, below the button or above it when there is no room.
// Keyboard: arrows move the highlight, Enter or Space choose (or open),
// Escape closes; a press outside closes too.
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import { Check, ChevronDown } from "lucide-react";

export interface SelectOption {
  value: string;
  label: string;
  description?: string;
}

export interface SelectProps {
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  label: string; // accessible name
  placeholder?: string;
  disabled?: boolean;
  className?: string;
  // Choosing the chosen option again reports it too (a saved item applied
  // again after the form was edited); otherwise only a change is reported.
  rechoose?: boolean;
}

const GAP = 7;
const MIN_HEIGHT = 120;
const MAX_HEIGHT = 320;
const ROOM_NEEDED = 180;
const EDGE = 8;

// Where the list goes for a button at `rect` in a window `height` tall.
export function list_placement(rect: { top: number; bottom: number; left: number; width: number }, height: number): CSSProperties {
  const below = height - rect.bottom;
  const above = rect.top;
  const up = below < ROOM_NEEDED && above > below;
  const room = (up ? above : below) - GAP - EDGE;
  const maxHeight = Math.max(MIN_HEIGHT, Math.min(MAX_HEIGHT, room));
  const base: CSSProperties = { position: "fixed", left: rect.left, minWidth: rect.width, maxHeight };
  return up ? { ...base, bottom: height - rect.top + GAP } : { ...base, top: rect.bottom + GAP };
}

export function Select(props: SelectProps) {
  const { options, value } = props;
  const id = useId();
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [place, setPlace] = useState<CSSProperties>({});
  const chosen = options.find((o) => o.value === value);

  const reposition = useCallback(() => {
    if (button.current) setPlace(list_placement(button.current.getBoundingClientRect(), window.innerHeight));
  }, []);

  const show = () => {
    const index = options.findIndex((o) => o.value === value);
    setHighlight(index < 0 ? 0 : index);
    reposition();
    setOpen(true);
  };

  const choose = (index: number) => {
    const option = options[index];
    setOpen(false);
    if (option && (option.value !== value || props.rechoose)) props.onChange(option.value);
  };

  useLayoutEffect(() => {
    if (!open) return;
    window.addEventListener("resize", reposition);
    window.addEventListener("scroll", reposition, true);
    const outside = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!button.current?.contains(target) && !list.current?.contains(target)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => {
      window.removeEventListener("resize", reposition);
      window.removeEventListener("scroll", reposition, true);
      document.removeEventListener("mousedown", outside);
    };
  }, [open, reposition]);

  useEffect(() => {
    if (open) list.current?.querySelector(`[data-index="${highlight}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [open, highlight]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp": {
        event.preventDefault();
        if (!open) return show();
        const step = event.key === "ArrowDown" ? 1 : -1;
        setHighlight((h) => Math.max(0, Math.min(options.length - 1, h + step)));
        return;
      }
      case "Enter":
      case " ":
        event.preventDefault();
        if (open) choose(highlight);
        else show();
        return;
      case "Escape":
        if (open) {
          event.preventDefault();
          event.stopPropagation();
          setOpen(false);
        }
        return;
      case "Tab":
        setOpen(false);
    }
  };

  const listId = `${id}-list`;
  return (
    <>
      <button
        ref={button}
        type="button"
        role="combobox"
        aria-label={props.label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open && options.length ? `${id}-${highlight}` : undefined}
        disabled={props.disabled}
        className={`select ${props.className ?? ""}`.trim()}
        onClick={() => (open ? setOpen(false) : show())}
        onKeyDown={onKeyDown}
      >
        <span className="select-value">{chosen?.label ?? (value || props.placeholder || "Select an option")}</span>
        <ChevronDown size={16} aria-hidden="true" />
      </button>
      {open
        ? createPortal(
            <ul ref={list} id={listId} role="listbox" aria-label={props.label} className="select-list" style={place}>
              {options.length === 0 ? (
                <li className="select-empty">No options available</li>
              ) : (
                options.map((option, index) => (
                  <li
                    key={option.value}
                    id={`${id}-${index}`}
                    data-index={index}
                    role="option"
                    aria-selected={option.value === value}
                    className={index === highlight ? "select-option active" : "select-option"}
                    onMouseEnter={() => setHighlight(index)}
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => choose(index)}
                  >
                    <span className="stack">
                      <span>{option.label}</span>
                      {option.description ? <span className="caption">{option.description}</span> : null}
                    </span>
                    {option.value === value ? <Check size={14} aria-hidden="true" className="select-check" /> : null}
                  </li>
                ))
              )}
            </ul>,
            document.body,
          )
        : null}
    </>
  );
}
