import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NOTICE_EVENT } from "../transport/notices";
import { TOKEN_KEY } from "../transport/keys";
import { fake_gateway, reply } from "../test/fake_gateway";
import { NOTIFY, load_autopilot_measurements, load_search_console_rows, post_autopilot_run } from "./autopilot";

let notices: string[];
const on_notice = (e: Event) => notices.push((e as CustomEvent<{ message: string }>).detail.message);

beforeEach(() => {
  notices = [];
  localStorage.setItem(TOKEN_KEY, "t");
  window.addEventListener(NOTICE_EVENT, on_notice);
});
afterEach(() => {
  window.removeEventListener(NOTICE_EVENT, on_notice);
  vi.unstubAllGlobals();
});

const RUN = { projectId: 3, gscProperty: "sc-domain:a.test", windowStart: "a", windowEnd: "b", summary: { proposals: 0, source: "s" }, recommendations: [] };

// The Autopilot view and the scheduler share these requests: the view's
// failures stay quiet, the scheduler's raise the client's notice.
describe("the Autopilot requests shared by the view and the scheduler", () => {
  const requests: [string, (notice?: typeof NOTIFY) => Promise<unknown>][] = [
    ["search console rows", (n) => load_search_console_rows("sc-domain:a.test", n)],
    ["measurements", (n) => load_autopilot_measurements(3, n)],
    ["run post", (n) => post_autopilot_run(RUN, n)],
  ];

  it.each(requests)("%s: a failure is quiet for the view and a notice for the scheduler", async (_, request) => {
    fake_gateway({
      "GET /keywords/gsc": reply(500, { error: "down" }),
      "GET /autopilot/measurements": reply(500, { error: "down" }),
      "POST /autopilot/runs": reply(500, { error: "down" }),
    });
    await expect(request()).rejects.toThrow("down");
    expect(notices).toEqual([]);
    await expect(request(NOTIFY)).rejects.toThrow("down");
    expect(notices).toEqual(["down"]);
  });

  it("answers the rows, or none when the answer has no list", async () => {
    fake_gateway({ "GET /keywords/gsc": { rows: [{ keys: ["q"], clicks: 1 }] } });
    expect(await load_search_console_rows("p")).toEqual([{ keys: ["q"], clicks: 1 }]);
    fake_gateway({ "GET /keywords/gsc": { rows: "none" } });
    expect(await load_search_console_rows("p", NOTIFY)).toEqual([]);
  });
});
