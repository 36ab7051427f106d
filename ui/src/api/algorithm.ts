// Search-engine update intelligence on the gateway: the official update
// timeline (a forced refresh bypasses every cache on the way) and one
// update's before/during Search Console comparison. Both answers are decoded
// here; failures raise no notice unless the caller asks (the Algorithm
// Monitor and the complete analysis report them in their own words).
import { read_updates, type AffectedPage, type ImpactWindow, type TimelineUpdate, type UpdateImpact } from "../analysis/search_evidence";
import { QUIET, gateway, query, type Notice } from "./call";
import { list, num, record, str } from "../lib/read";

export type { TimelineUpdate, UpdateImpact };

export async function list_algorithm_updates(force = false, now = Date.now(), notice: Notice = QUIET): Promise<{ updates: TimelineUpdate[] }> {
  const answer = await gateway<unknown>(`/algorithm/updates${force ? query({ force: 1, t: now }) : ""}`, notice);
  return { updates: read_updates(record(answer)?.updates) };
}

const impact_window = (value: unknown): ImpactWindow | undefined => {
  const r = record(value);
  return r ? { clicks: num(r.clicks), impressions: num(r.impressions), start: str(r.start, undefined), end: str(r.end, undefined) } : undefined;
};

const affected_page = (value: unknown): AffectedPage | undefined => {
  const r = record(value);
  if (!r) return undefined;
  return {
    page: str(r.page),
    clicksBefore: num(r.clicksBefore),
    clicksDuring: num(r.clicksDuring),
    impressionsBefore: num(r.impressionsBefore),
    impressionsDuring: num(r.impressionsDuring),
    clickDelta: num(r.clickDelta),
    clickChangePct: num(r.clickChangePct),
    positionBefore: num(r.positionBefore, null),
    positionDuring: num(r.positionDuring, null),
    positionDelta: num(r.positionDelta),
  };
};

export function read_update_impact(value: unknown): UpdateImpact {
  const r = record(value) ?? {};
  return {
    confidence: str(r.confidence, undefined),
    risk: str(r.risk, undefined),
    affectedPages: list(r.affectedPages, affected_page),
    before: impact_window(r.before),
    during: impact_window(r.during),
    clickChangePct: num(r.clickChangePct),
    impressionChangePct: num(r.impressionChangePct),
    actions: list(r.actions, (a) => str(a, undefined)),
    disclaimer: str(r.disclaimer, undefined),
  };
}

export async function load_update_impact(property: string, updateId: string, notice: Notice = QUIET): Promise<UpdateImpact> {
  return read_update_impact(await gateway<unknown>(`/algorithm/impact${query({ property, incident: updateId })}`, notice));
}
