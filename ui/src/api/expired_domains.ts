// The gateway's paginated public list of expired domains.
import { gateway, segment } from "./call";

export interface ExpiredSyncReply {
  candidates?: unknown;
  fetchedAt?: string;
  pagesScanned?: number;
  stopReason?: string;
}

export const sync_expired_domains = (minDp: number, maxPages: number, tld: string) =>
  gateway<ExpiredSyncReply>(`/integrations/expired-domains?minDp=${segment(minDp)}&maxPages=${segment(maxPages)}&tld=${segment(tld)}`, { silent: true });
