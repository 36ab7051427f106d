// The rule refresh of the background loop: every minute, while signed in
// with a project selected, the shared rule loader is asked for its rules; it
// refreshes the cached copy from the gateway once that copy is a day old.
import { session_token } from "../api/analysis";
import { load_selected_project } from "../api/projects";
import { run_rule_evaluation_hook, RULE_REFRESH_INTERVAL_MS } from "../services/rule_refresh";
import { usePoll } from "./use_poll";

async function refresh_round(): Promise<void> {
  if (!session_token()) return;
  if (!(await load_selected_project())) return;
  await run_rule_evaluation_hook();
}

const ignore = () => {};

export function useRuleRefresh(enabled = true): void {
  // The loader never fails; a failed project read waits for the next round.
  usePoll(refresh_round, ignore, { intervalMs: RULE_REFRESH_INTERVAL_MS, enabled, onError: ignore }, []);
}
