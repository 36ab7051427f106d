// The shared widgets on one page, on the design base, for the end-to-end
// screenshots (built by widgets.e2e.test.ts; not part of the app).
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { FileText } from "lucide-react";
import "../../src/design/fonts";
import "../../src/design/design.css";
import "../../src/widgets/widgets.css";
import { notify } from "../../src/lib/notices";
import { DataTable, type Column } from "../../src/widgets/DataTable";
import { ExportMenu } from "../../src/widgets/ExportMenu";
import { format_date_time } from "../../src/widgets/format";
import { Modal } from "../../src/widgets/Modal";
import { NoticeBar } from "../../src/widgets/NoticeBar";
import { PageFrame, PageHeader } from "../../src/widgets/PageHeader";
import { Select } from "../../src/widgets/Select";
import { Checkbox, Switch } from "../../src/widgets/Switch";

interface Row {
  url: string;
  status: number;
  words: number;
  crawled: string;
}

const ROWS: Row[] = Array.from({ length: 57 }, (_, i) => ({
  url: `https://shop.example.com/category/item-${i + 1}`,
  status: [200, 200, 301, 404, 500][i % 5],
  words: 120 + ((i * 37) % 900),
  crawled: `2026-12-${String(1 + (i % 9)).padStart(2, "0")} 0${i % 10}:15:00`,
}));

const pill = (status: number) => (status >= 500 ? "critical" : status >= 300 ? "warning" : "ok");

const COLUMNS: Column<Row>[] = [
  { key: "url", label: "URL" },
  { key: "status", label: "Status", numeric: true, render: (r) => <span className={`pill ${pill(r.status)}`}>{r.status}</span> },
  { key: "words", label: "Words", numeric: true },
  { key: "crawled", label: "Crawled", render: (r) => format_date_time(r.crawled) },
];

function Gallery() {
  const [country, setCountry] = useState("de");
  const [on, setOn] = useState(true);
  const [checked, setChecked] = useState(false);
  const [modal, setModal] = useState(false);
  return (
    <div style={{ minHeight: "100%" }}>
      <NoticeBar />
      <PageFrame
        title="Widgets"
        description="Every shared widget on the design base."
        actions={
          <>
            <ExportMenu onExport={(f) => notify(`Exported as ${f}`, "success")} />
            <button type="button" className="btn primary" onClick={() => setModal(true)}>
              Open modal
            </button>
          </>
        }
      >
        <PageHeader
          title="Crawl results"
          breadcrumbs={[{ label: "Workspace", onClick: () => {} }, { label: "Site Crawl", onClick: () => {} }, { label: "Results" }]}
          icon={FileText}
          description="A header with breadcrumbs in place of the kicker."
        />
        <section className="card row" style={{ gap: 24 }} aria-label="Controls">
          <Select
            label="Country"
            value={country}
            onChange={setCountry}
            options={[
              { value: "de", label: "Germany", description: "google.de" },
              { value: "fr", label: "France", description: "google.fr" },
              { value: "uk", label: "United Kingdom", description: "google.co.uk" },
            ]}
          />
          <Switch label="Follow redirects" checked={on} onChange={setOn} showLabel />
          <Checkbox label="Include images" checked={checked} onChange={setChecked} />
        </section>
        <DataTable
          title="Pages"
          subtitle="57 URLs from the newest crawl"
          columns={COLUMNS}
          rows={ROWS}
          rowKey={(r) => r.url}
          searchText={(r) => r.url}
          actions={<ExportMenu label="Export pages" onExport={() => {}} />}
        />
      </PageFrame>
      {modal ? (
        <Modal title="Rename project" onClose={() => setModal(false)} footer={<button type="button" className="btn primary">Save</button>}>
          <p className="muted">Give the project a name the team recognises.</p>
          <Select
            label="Market"
            value={country}
            onChange={setCountry}
            options={[
              { value: "de", label: "Germany" },
              { value: "fr", label: "France" },
            ]}
          />
        </Modal>
      ) : null}
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Gallery />);
