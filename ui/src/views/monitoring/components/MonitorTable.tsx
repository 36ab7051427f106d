// "Monitored pages": tabs All / Healthy / Issues with counts, the search over
// name and URL, and one row per monitor with its status, response time,
// strip of recent checks, last check, alert channels and actions.
import { Bell, Filter, Mail, MessageSquare, Trash2, Webhook } from "lucide-react";
import { relative_time } from "../../../analysis/monitoring";
import { DataTable, type Column } from "../../../widgets/DataTable";
import { current_status, monitor_bars, response_text, tab_counts, visible_monitors, type History, type LocalMonitor, type Tab } from "../monitoring";
import { Bars } from "./Bars";

const TABS: { id: Tab; label: string }[] = [
  { id: "all", label: "All" },
  { id: "healthy", label: "Healthy" },
  { id: "issues", label: "Issues" },
];

const CHANNEL_ICONS: Record<string, { icon: typeof Bell; label: string }> = {
  "in-app": { icon: Bell, label: "In-app" },
  email: { icon: Mail, label: "E-mail" },
  slack: { icon: MessageSquare, label: "Slack" },
  webhook: { icon: Webhook, label: "Webhook" },
};

export interface MonitorTableProps {
  monitors: LocalMonitor[];
  history: History;
  tab: Tab;
  onTab: (tab: Tab) => void;
  now: number;
  busy: "create" | number | null;
  onCheck: (monitor: LocalMonitor) => void;
  onDelete: (monitor: LocalMonitor) => void;
}

export function MonitorTable(props: MonitorTableProps) {
  const counts = tab_counts(props.monitors);
  const columns: Column<LocalMonitor>[] = [
    { key: "name", label: "Monitor", render: (m) => <strong className="mon-name">{m.name || "—"}</strong> },
    {
      key: "url",
      label: "Endpoint",
      render: (m) => (
        <span className="mon-url" title={m.url}>
          {m.url}
        </span>
      ),
    },
    {
      key: "status",
      label: "Current status",
      sortValue: (m) => current_status(m).text,
      render: (m) => {
        const status = current_status(m);
        return <span className={`pill ${status.tone}`}>{status.text}</span>;
      },
    },
    { key: "response", label: "Response", numeric: true, sortValue: (m) => m.latest?.responseMs ?? null, render: response_text },
    { key: "uptime", label: "Uptime", sortable: false, render: (m) => <Bars bars={monitor_bars(m, props.history)} label={`Recent checks of ${m.name}`} /> },
    {
      key: "checked",
      label: "Last checked",
      sortValue: (m) => m.latest?.createdAt ?? "",
      render: (m) => relative_time(m.latest?.createdAt, props.now),
    },
    {
      key: "alerts",
      label: "Alerts",
      sortable: false,
      render: (m) => (
        <span className="row mon-alert-icons">
          {m.alertChannels.map((c) => {
            const known = CHANNEL_ICONS[c];
            if (!known) return null;
            const Icon = known.icon;
            return <Icon key={c} size={14} aria-label={known.label} role="img" />;
          })}
        </span>
      ),
    },
    {
      key: "action",
      label: "Action",
      sortable: false,
      render: (m) => (
        <span className="row mon-actions">
          <button type="button" className="btn ghost small" aria-label={`Check ${m.name} now`} disabled={props.busy === m.id} onClick={() => props.onCheck(m)}>
            {props.busy === m.id ? "Checking…" : "View"}
          </button>
          <button type="button" className="btn ghost icon small danger" aria-label={`Delete ${m.name}`} onClick={() => props.onDelete(m)}>
            <Trash2 size={14} aria-hidden="true" />
          </button>
        </span>
      ),
    },
  ];

  return (
    <div className="mon-table">
      <div className="mon-tabs" role="tablist" aria-label="Monitor filter">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={props.tab === t.id}
            className={props.tab === t.id ? "mon-tab active" : "mon-tab"}
            onClick={() => props.onTab(t.id)}
          >
            {t.label} <span className="mon-tab-count">{counts[t.id]}</span>
          </button>
        ))}
      </div>
      <DataTable
        title="Monitored pages"
        columns={columns}
        rows={visible_monitors(props.monitors, props.tab, "")}
        rowKey={(m) => String(m.id)}
        searchText={(m) => `${m.name}\n${m.url}`}
        searchPlaceholder="Search monitors…"
        actions={
          <button type="button" className="btn secondary small">
            <Filter size={14} aria-hidden="true" />
            Filter
          </button>
        }
        empty={<p className="muted">No monitors match this view.</p>}
      />
    </div>
  );
}
