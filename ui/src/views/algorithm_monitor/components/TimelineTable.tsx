// The official update timeline: sortable, searchable, newest first.
import { ExternalLink } from "lucide-react";
import { DataTable, type Column } from "../../../widgets/DataTable";
import { format_date_time } from "../../../widgets/format";
import { dashboard_link, end_sort_value, severity_label, timeline_order, type Update } from "../algorithm";

const start_value = (u: Update) => (Date.parse(u.begin) || 0) - (u.end === null ? Number.MAX_SAFE_INTEGER : 0);

export function TimelineTable(props: { updates: Update[]; selected: string; onAnalyze: (id: string) => void; onOpen: (url: string) => void }) {
  const columns: Column<Update>[] = [
    {
      key: "name",
      label: "Update",
      sortValue: (u) => u.external_desc,
      render: (u) => (
        <span className="stack am-name">
          <strong>{u.external_desc || u.id}</strong>
          <span className="caption">{u.status_impact || "Official Search Status event"}</span>
        </span>
      ),
    },
    // Rolling-out updates sort after every ended one, in either direction.
    { key: "begin", label: "Started", sortValue: start_value, render: (u) => format_date_time(u.begin) },
    {
      key: "end",
      label: "Ended",
      sortValue: end_sort_value,
      render: (u) => (u.end === null ? <span className="pill warning">Rolling out</span> : format_date_time(u.end)),
    },
    {
      key: "severity",
      label: "Severity",
      sortValue: (u) => severity_label(u.severity),
      render: (u) => <span className="pill">{severity_label(u.severity)}</span>,
    },
    {
      key: "actions",
      label: "Actions",
      sortable: false,
      render: (u) => {
        const link = dashboard_link(u.uri);
        return (
          <span className="row">
            <button type="button" className="btn ghost small" disabled={u.id === props.selected} onClick={() => props.onAnalyze(u.id)}>
              {u.id === props.selected ? "Selected" : "Analyze"}
            </button>
            {link ? (
              <button
                type="button"
                className="btn ghost icon small"
                aria-label={`Open ${u.external_desc} on the status dashboard`}
                onClick={() => props.onOpen(link)}
              >
                <ExternalLink size={14} aria-hidden="true" />
              </button>
            ) : null}
          </span>
        );
      },
    },
  ];
  return (
    <DataTable
      title="Official Google update timeline"
      subtitle={`${props.updates.length} verified Search Status events`}
      columns={columns}
      rows={timeline_order(props.updates)}
      rowKey={(u) => u.id}
      searchText={(u) => `${u.external_desc} ${u.status_impact} ${u.severity}`}
      searchPlaceholder="Search updates…"
      pageSizes={[10, 25, 50]}
      initialSort={{ key: "begin", direction: "descending" }}
      empty="No official updates loaded yet. Refresh the official feed."
    />
  );
}
