// The three figures above the checks: the share of checks passed, the
// failed checks and the blocked crawlers.
export function RequirementCards({ percent, failed, blocked }: { percent: number; failed: number; blocked: number }) {
  return (
    <div className="rq-figures">
      <Figure value={`${percent}%`} label="URL checks passed" />
      <Figure value={String(failed)} label="failed checks" />
      <Figure value={String(blocked)} label="blocked search/AI bots" />
    </div>
  );
}

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <div className="card rq-figure">
      <span className="figure">{value}</span>
      <span className="caption">{label}</span>
    </div>
  );
}
