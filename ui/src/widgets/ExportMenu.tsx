// The export menu: a button that offers the table-export formats.
import { Download } from "lucide-react";
import { EXPORT_FORMATS, type ExportFormat } from "../lib/export_files";
import { useMenu } from "./use_menu";

// `compact`: the button shows only its icon; the label stays its accessible name.
export function ExportMenu(props: { onExport: (format: ExportFormat) => void; label?: string; disabled?: boolean; compact?: boolean }) {
  const { open, setOpen, id, holderProps, triggerProps } = useMenu();
  const label = props.label ?? "Export";

  return (
    <div className="menu-holder" {...holderProps}>
      <button
        type="button"
        className={props.compact ? "btn secondary icon small" : "btn secondary"}
        aria-label={props.compact ? label : undefined}
        title={props.compact ? label : undefined}
        disabled={props.disabled}
        {...triggerProps}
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
