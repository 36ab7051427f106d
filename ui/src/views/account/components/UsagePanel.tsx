// The application's live resource usage: CPU, memory, the local database
// and the disk.
import { count_text } from "../../../lib/text";
import type { ReactNode } from "react";
import { Cpu, Database, HardDrive, MemoryStick, RefreshCw } from "lucide-react";
import { FormError } from "../../../widgets/Field";
import { format_bytes } from "../account";
import { useSystemUsage } from "../use_settings_tab";

function UsageCard(props: { icon: ReactNode; title: string; value: string; lines: string[]; bar?: number }) {
  return (
    <div className="usage-card">
      <div className="row">
        <span className="usage-icon" aria-hidden="true">
          {props.icon}
        </span>
        <span className="kicker">{props.title}</span>
      </div>
      <span className="figure">{props.value}</span>
      {props.lines.map((line) => (
        <span className="caption" key={line}>
          {line}
        </span>
      ))}
      {props.bar !== undefined ? (
        <div className="bar" role="progressbar" aria-label={props.title} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(props.bar)}>
          <span style={{ width: `${Math.max(0, Math.min(100, props.bar))}%` }} />
        </div>
      ) : null}
    </div>
  );
}

const ratio = (used: number, total: number) => (total > 0 ? (used / total) * 100 : 0);

export function UsagePanel() {
  const { usage, error, loading, refresh } = useSystemUsage();
  const u = usage;
  const pending = "Loading…";
  return (
    <section className="card stack" aria-label="System usage">
      <div className="row spread">
        <div className="stack tight">
          <h2 className="section-title">System usage</h2>
          <p className="muted">Live resource usage by Pellark and its local data.</p>
        </div>
        <button type="button" className="btn secondary" onClick={() => void refresh()}>
          <RefreshCw size={16} aria-hidden="true" className={loading ? "spin" : undefined} />
          Refresh
        </button>
      </div>
      <FormError text={error} />
      <div className="usage-grid">
        <UsageCard
          icon={<Cpu size={16} />}
          title="CPU"
          value={u ? `${u.processCpuPercent.toFixed(1)}%` : "—"}
          lines={[u ? `Application process · ${count_text(u.logicalCpuCount, "logical core")}` : pending]}
          bar={u ? Math.min(100, u.processCpuPercent) : 0}
        />
        <UsageCard
          icon={<MemoryStick size={16} />}
          title="Memory"
          value={u ? format_bytes(u.processMemoryBytes) : "—"}
          lines={[u ? `Application process · ${format_bytes(u.systemMemoryUsedBytes)} of ${format_bytes(u.systemMemoryTotalBytes)} system` : pending]}
          bar={u ? ratio(u.systemMemoryUsedBytes, u.systemMemoryTotalBytes) : 0}
        />
        <UsageCard
          icon={<Database size={16} />}
          title="Local SQL database"
          value={u ? format_bytes(u.localDatabaseBytes) : "—"}
          lines={u ? ["SQLite database, WAL and shared-memory files", `Total local app data: ${format_bytes(u.appDataBytes)}`] : [pending]}
        />
        <UsageCard
          icon={<HardDrive size={16} />}
          title="Disk space"
          value={u ? `${format_bytes(u.diskAvailableBytes)} free` : "—"}
          lines={[u ? `${format_bytes(u.diskTotalBytes - u.diskAvailableBytes)} used of ${format_bytes(u.diskTotalBytes)}` : pending]}
          bar={u ? ratio(u.diskTotalBytes - u.diskAvailableBytes, u.diskTotalBytes) : 0}
        />
      </div>
    </section>
  );
}
