// The notifications feed the core reads: GET /v1/apps/{app}/notifications
// with one query parameter, "after" (the cursor; empty for the first page).
// Public and unauthenticated, as the core sends no credentials. Cursors are
// opaque to the client: base64url of the next offset.

import { HttpError, notFound } from "./http.js";

const encodeCursor = (offset) => Buffer.from(`o:${offset}`).toString("base64url");

function decodeCursor(cursor) {
  if (!cursor) return 0;
  const m = /^o:([0-9]{1,9})$/.exec(Buffer.from(cursor, "base64url").toString("utf8"));
  if (!m || cursor.length > 64) throw new HttpError(400, "Invalid cursor");
  return Number(m[1]);
}

export function feed(gw, app, after) {
  if (app !== "pellark") throw notFound("Unknown application");
  const offset = decodeCursor(after ?? "");
  const items = gw.state.notifications;
  const size = gw.config.feedPageSize;
  const page = items.slice(offset, offset + size);
  return { items: page, next_cursor: offset + size < items.length ? encodeCursor(offset + size) : "" };
}
