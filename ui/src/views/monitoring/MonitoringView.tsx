// The Monitoring view: the project's local monitors with their headline
// figures, the table of monitored pages, the availability chart, recent
// activity and alert channels, the "Add monitor" drawer, and the keyword
// rank-tracker panel. Monitors are checked while the app is open only.
import { useEffect, useState } from "react";
import { MonitorDot, Plus, RefreshCw } from "lucide-react";
import { StatePanel } from "../../design/components";
import type { LocalMonitor } from "../../api/monitors";
import { useRankTrackers } from "../../hooks";
import type { ViewProps } from "../../shell/view_props";
import { Modal } from "../../widgets/Modal";
import { PageHeader } from "../../widgets/PageHeader";
import { RankTrackerPanel } from "../../widgets/RankTrackerPanel";
import { AvailabilityChart } from "./components/AvailabilityChart";
import { MonitorDrawer } from "./components/MonitorDrawer";
import { MonitorTable } from "./components/MonitorTable";
import { AlertDelivery, Evidence, RecentActivity } from "./components/SidePanels";
import { StatusCards } from "./components/StatusCards";
import {
  all_snapshots,
  channel_states,
  chart,
  delete_question,
  figures,
  health_bars,
  recent_activity,
  snapshot_owners,
  uptime_bars,
  type Tab,
} from "./monitoring";
import { EMPTY_DRAFT, useMonitoring, type MonitorDraft } from "./use_monitoring";
import "./monitoring.css";

export const LOCAL_NOTE =
  "Monitoring runs while this desktop app is open. Rules and timestamped history are stored only in the local SQLite database on this device.";

export function MonitoringView({ projectId }: ViewProps) {
  const state = useMonitoring(projectId);
  const ranks = useRankTrackers(projectId, state.domain);
  const [drawer, setDrawer] = useState(false);
  const [draft, setDraft] = useState<MonitorDraft>(EMPTY_DRAFT);
  const [tab, setTab] = useState<Tab>("all");
  const [deleting, setDeleting] = useState<LocalMonitor | null>(null);
  const [rankNow, setRankNow] = useState(() => Date.now());
  useEffect(() => setRankNow(Date.now()), [ranks.trackers]);

  const monitors = state.data?.monitors ?? [];
  const history = state.data?.history ?? {};
  const snapshots = all_snapshots(monitors, history);
  const shown = figures(monitors, snapshots, state.now);
  const uptime = uptime_bars(snapshots);

  const create = async () => {
    if (await state.create(draft)) {
      setDraft((d) => ({ ...d, name: "", url: "" }));
      setDrawer(false);
    }
  };

  const header = (
    <PageHeader
      kicker="CONTINUOUS EVIDENCE"
      title="Technical Monitoring"
      description="Continuously verify critical pages, detect technical changes and preserve timestamped evidence."
      actions={
        <>
          <button type="button" className="btn secondary" disabled={!projectId} onClick={() => void state.refresh()}>
            <RefreshCw size={16} aria-hidden="true" />
            Refresh
          </button>
          <button
            type="button"
            className="btn primary"
            disabled={!projectId}
            onClick={() => {
              state.setMessage(null);
              setDrawer(true);
            }}
          >
            <Plus size={16} aria-hidden="true" />
            Add monitor
          </button>
        </>
      }
    />
  );

  if (!projectId) {
    return (
      <div className="view monitoring-view">
        {header}
        <StatePanel icon={<MonitorDot size={22} />} title="Select a project">
          Monitors and rank trackers are kept per project. Choose a project in the top bar.
        </StatePanel>
      </div>
    );
  }

  return (
    <div className="view monitoring-view">
      {header}
      <p className="mon-note caption">{LOCAL_NOTE}</p>
      {state.message ? (
        <p className={`mon-message ${state.message.kind}`} role={state.message.kind === "error" ? "alert" : "status"}>
          {state.message.text}
        </p>
      ) : null}
      {state.loading ? (
        <p className="muted" role="status">
          Loading monitors…
        </p>
      ) : null}
      <StatusCards figures={shown} uptimeBars={uptime} healthBars={health_bars(monitors)} />
      <MonitorTable
        monitors={monitors}
        history={history}
        tab={tab}
        onTab={setTab}
        now={state.now}
        busy={state.busy}
        onCheck={(m) => void state.check(m)}
        onDelete={setDeleting}
      />
      <div className="mon-lower">
        <AvailabilityChart chart={chart(snapshots)} />
        <div className="mon-side-column">
          <RecentActivity items={recent_activity(snapshots, snapshot_owners(monitors, history))} now={state.now} />
          <AlertDelivery channels={channel_states(monitors)} />
          <Evidence snapshots={snapshots.length} incidents={shown.incidents} />
        </div>
      </div>
      <RankTrackerPanel {...ranks} defaultDomain={state.domain} now={rankNow} />
      {drawer ? (
        <MonitorDrawer
          draft={draft}
          onChange={setDraft}
          creating={state.busy === "create"}
          message={state.message?.kind === "error" ? state.message.text : ""}
          onCreate={() => void create()}
          onClose={() => setDrawer(false)}
        />
      ) : null}
      {deleting ? (
        <Modal
          title="Delete monitor"
          onClose={() => setDeleting(null)}
          footer={
            <>
              <button type="button" className="btn secondary" onClick={() => setDeleting(null)}>
                Cancel
              </button>
              <button
                type="button"
                className="btn primary danger"
                onClick={() => {
                  const monitor = deleting;
                  setDeleting(null);
                  void state.remove(monitor);
                }}
              >
                Delete
              </button>
            </>
          }
        >
          <p>{delete_question(deleting)}</p>
        </Modal>
      ) : null}
    </div>
  );
}
