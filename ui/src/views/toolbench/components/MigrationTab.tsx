// Migration: old URLs paired with the latest crawl's rows in order.
import { count_text } from "../../../lib/text";
import { Download } from "lucide-react";
import { DataTable, type Column } from "../../../widgets/DataTable";
import type { MigrationPair } from "../migration";
import { UrlListField } from "./InspectResults";

export function MigrationTab(props: {
  urlText: string;
  onUrlText: (text: string) => void;
  onTooLarge: (message: string) => void;
  pairs: MigrationPair[];
  onExport: () => void;
}) {
  const columns: Column<MigrationPair>[] = [
    { key: "old", label: "Old URL", render: (p) => <span className="tb-url">{p.old}</span> },
    { key: "url", label: "New URL", render: (p) => <span className={p.url === "Unmapped" ? "muted" : "tb-url"}>{p.url}</span> },
    { key: "status", label: "New status" },
    { key: "canonical", label: "Canonical", render: (p) => <span className={p.canonical === "Missing" ? "muted" : "tb-url"}>{p.canonical}</span> },
  ];
  return (
    <div className="stack">
      <section className="card stack">
        <div className="stack tb-tight">
          <h2 className="section-title">Old-to-new URL migration map</h2>
          <p className="caption">Paste old URLs in the intended order. They are paired with the latest crawl for redirect/canonical review.</p>
        </div>
        <UrlListField value={props.urlText} onChange={props.onUrlText} onTooLarge={props.onTooLarge} label="Old URLs (one per line)" />
      </section>
      <DataTable
        title="Migration map"
        subtitle={count_text(props.pairs.length, "pair")}
        columns={columns}
        rows={props.pairs}
        rowKey={(_, i) => String(i)}
        pageSizes={[25, 50, 100]}
        actions={
          <button type="button" className="btn secondary" disabled={!props.pairs.length} onClick={props.onExport}>
            <Download size={16} aria-hidden="true" />
            Export map
          </button>
        }
        empty={<p className="muted tb-empty">Paste old URLs to pair them with the latest crawl.</p>}
      />
    </div>
  );
}
