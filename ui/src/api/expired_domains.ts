// The gateway's paginated public list of expired domains. The answer's
// frame is decoded here; each candidate stays an object as sent, read by the
// view's candidate reader (which also reads the copies kept in storage).
import { QUIET, gateway, query, type Notice } from "./call";
import { num, record, records, str } from "../lib/read";

export interface ExpiredSyncReply {
  candidates: Record<string, unknown>[];
  fetchedAt?: string;
  pagesScanned?: number;
  stopReason?: string;
}

export async function sync_expired_domains(minDp: number, maxPages: number, tld: string, notice: Notice = QUIET): Promise<ExpiredSyncReply> {
  const r = record(await gateway<unknown>(`/integrations/expired-domains${query({ minDp, maxPages, tld })}`, notice)) ?? {};
  return {
    candidates: records(r.candidates),
    fetchedAt: str(r.fetchedAt, undefined),
    pagesScanned: num(r.pagesScanned),
    stopReason: str(r.stopReason, undefined),
  };
}
