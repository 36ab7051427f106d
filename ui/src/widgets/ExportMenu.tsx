// The export menu: a button that offers the table-export formats.
import { Download } from "lucide-react";
import { EXPORT_FORMATS, type ExportFormat } from "../services/export";
import { use_menu } from "./use_menu";

export function ExportMenu(props: { onExport: (format: ExportFormat) => void; label?: string; disabled?: boolean }) {
  const { open, setOpen, id, holderProps, triggerProps } = use_menu();
  const label = props.label ?? "Export";

  return (
    <div className="menu-holder" {...holderProps}>
      <button
        type="button"
        className="btn secondary"
        disabled={props.disabled}
        {...triggerProps}
      >
        <Download size={16} aria-hidden="true" />
        {label}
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
