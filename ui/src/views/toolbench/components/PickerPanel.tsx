// The visual picker: the rendered page made inert in a frame that may not
// run scripts (same-origin only, so this page can listen to it), beside the
// rendered screenshot. Hover and click are caught here, in the parent page.
import { useEffect, useRef } from "react";
import { Download, X } from "lucide-react";
import { PICKER_HIGHLIGHT, picker_selector } from "../picker";
import type { Picker } from "../use_toolbench";

export function PickerPanel(props: { picker: Picker; onPick: (selector: string) => void; onClose: () => void; onExportScreenshot: () => void }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const onPick = useRef(props.onPick);
  onPick.current = props.onPick;

  useEffect(() => {
    const el = frame.current;
    if (!el) return;
    let detach = () => {};
    const attach = () => {
      detach();
      const doc = el.contentDocument;
      if (!doc) return;
      let hovered: Element | null = null;
      const over = (event: Event) => {
        const target = (event.target as Node | null)?.nodeType === 1 ? (event.target as Element) : null;
        hovered?.classList.remove(PICKER_HIGHLIGHT);
        hovered = target;
        hovered?.classList.add(PICKER_HIGHLIGHT);
      };
      const click = (event: Event) => {
        event.preventDefault();
        event.stopPropagation();
        const target = event.target as Element | null;
        if (target && target.nodeType === 1) onPick.current(picker_selector(target));
      };
      doc.addEventListener("mouseover", over, true);
      doc.addEventListener("click", click, true);
      detach = () => {
        doc.removeEventListener("mouseover", over, true);
        doc.removeEventListener("click", click, true);
      };
    };
    el.addEventListener("load", attach);
    if (el.contentDocument?.readyState === "complete") attach();
    return () => {
      el.removeEventListener("load", attach);
      detach();
    };
  }, [props.picker.html]);

  return (
    <section className="card stack tb-picker" aria-label="Visual CSS picker">
      <div className="row">
        <div className="stack tb-tight grow">
          <h2 className="section-title">Visual CSS picker</h2>
          <p className="caption">
            Click an element to place its generated selector in the CSS field. Scripts, forms and embedded frames are removed from this preview.
          </p>
        </div>
        <button type="button" className="btn ghost icon small" aria-label="Close visual picker" onClick={props.onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="tb-picker-panes">
        <iframe
          ref={frame}
          className="tb-picker-frame"
          title="Rendered preview"
          sandbox="allow-same-origin"
          referrerPolicy="no-referrer"
          srcDoc={props.picker.html}
        />
        <div className="stack tb-shot">
          <div className="row">
            <h3 className="section-title grow">Rendered screenshot</h3>
            <button type="button" className="btn secondary small" disabled={!props.picker.screenshot} onClick={props.onExportScreenshot}>
              <Download size={14} aria-hidden="true" />
              Export screenshot PNG
            </button>
          </div>
          {props.picker.screenshot ? (
            <img className="tb-shot-image" src={props.picker.screenshot} alt="Rendered screenshot of the page" />
          ) : (
            <p className="muted">{props.picker.screenshotError || "No screenshot."}</p>
          )}
        </div>
      </div>
    </section>
  );
}
