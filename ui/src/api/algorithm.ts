// Search-engine update intelligence on the gateway: the official update
// timeline (a forced refresh bypasses every cache on the way) and one update's
// before/during Search Console comparison.
import { gateway, segment } from "./call";

export const list_algorithm_updates = (force: boolean, now = Date.now()) =>
  gateway<{ updates?: unknown }>(force ? `/algorithm/updates?force=1&t=${now}` : "/algorithm/updates", { silent: true });

export const load_update_impact = <T>(property: string, updateId: string) =>
  gateway<T>(`/algorithm/impact?property=${segment(property)}&incident=${segment(updateId)}`, { silent: true });
