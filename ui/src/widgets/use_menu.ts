// A button's drop-down menu: open state, closing on a press outside, focus
// on the first item when it opens, Escape to close (focus back on the
// button) and the arrow keys to move between items. Spread `holderProps` on
// the element that holds the button and the menu, `triggerProps` on the
// button.
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent, type RefObject } from "react";

export interface Menu {
  open: boolean;
  setOpen: (open: boolean | ((open: boolean) => boolean)) => void;
  id: string; // of the menu element
  holderProps: { ref: RefObject<HTMLDivElement | null>; onKeyDown: (event: KeyboardEvent) => void };
  // For the button that opens and closes the menu.
  triggerProps: { "aria-haspopup": "menu"; "aria-expanded": boolean; "aria-controls"?: string; onClick: () => void };
}

export function useMenu(): Menu {
  const [open, setOpen] = useState(false);
  const id = useId();
  const holder = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (!holder.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    holder.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  const onKeyDown = useCallback(
    (event: KeyboardEvent) => {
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
    },
    [open],
  );

  return {
    open,
    setOpen,
    id,
    holderProps: { ref: holder, onKeyDown },
    triggerProps: { "aria-haspopup": "menu", "aria-expanded": open, "aria-controls": open ? id : undefined, onClick: () => setOpen((o) => !o) },
  };
}
