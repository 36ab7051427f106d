// The stored state: a real SQLite file in the data folder that keeps every
// answered change across a restart and a kill -9, never hands out an id
// twice, adds the seeded accounts only when they are missing, and is
// readable by its owner only.

import assert from "node:assert/strict";
import { once } from "node:events";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startGateway } from "../src/server.js";
import { STATE_FILE, defaultDataDir } from "../src/store.js";
import { DEMO, HOST, TEMP_ACCOUNT, makeClient, makeTls, startCliGateway } from "./harness.js";

let tls;
let root;
before(() => {
  tls = makeTls();
  root = mkdtempSync(join(tmpdir(), "gateway-state-"));
});
after(() => {
  tls.remove();
  rmSync(root, { recursive: true, force: true });
});

let folders = 0;
const newFolder = () => join(root, `data-${++folders}`);

// A stand-in in this process on `dataDir`, with a client.
async function open(dataDir, settings = {}) {
  const running = await startGateway({ host: HOST, port: 0, cert: tls.cert, key: tls.key, dataDir, ...settings });
  return { ...makeClient(running.url, tls.ca), running, close: () => running.close() };
}

test("what a user made is there after a restart, and the seeds are not added twice", async () => {
  const dir = newFolder();
  let gw = await open(dir);
  let token = await gw.login();
  const made = await gw.call("POST", "/projects", { token, body: { name: "Shop", domain: "shop.example.org" } });
  assert.equal(made.status, 201);
  const settings = { userAgent: "Pellark/0.1", maxUrls: 900, projectOnboarding: { [made.body.id]: { complete: true } } };
  assert.equal((await gw.call("PUT", "/settings", { token, body: settings })).status, 200);
  const schedule = await gw.call("POST", "/schedules", {
    token,
    body: { projectId: made.body.id, name: "Weekly analysis", cadence: "weekly", action: "crawl" },
  });
  assert.equal(schedule.status, 201, JSON.stringify(schedule.body));
  const report = await gw.call("POST", "/reports", { token, body: { projectId: made.body.id, name: "Evidence", content: "<p>kept</p>" } });
  assert.equal(report.status, 201, JSON.stringify(report.body));
  await gw.call("PUT", "/auth/password", { token, body: { currentPassword: DEMO.password, newPassword: "Changed-Passw0rd-1" } });
  await gw.close();

  gw = await open(dir);
  try {
    // The session survives too, as with any gateway.
    assert.equal((await gw.call("GET", "/auth/me", { token })).status, 200);
    assert.equal((await gw.call("POST", "/auth/login", { body: DEMO })).status, 401, "the seed's password does not come back");
    token = await gw.login({ email: DEMO.email, password: "Changed-Passw0rd-1" });
    const projects = (await gw.call("GET", "/projects", { token })).body;
    assert.deepEqual(
      projects.map((p) => [p.id, p.name]),
      [
        [1, "Example Site"],
        [made.body.id, "Shop"],
      ],
    );
    assert.deepEqual((await gw.call("GET", "/settings", { token })).body, settings);
    assert.deepEqual((await gw.call("GET", "/schedules", { token })).body, [schedule.body]);
    const reports = (await gw.call("GET", "/reports", { token })).body;
    assert.deepEqual(
      reports.map((r) => r.id),
      [report.body.id],
    );
    // The other seeded account is there once, still waiting for its new password.
    const other = await gw.login(TEMP_ACCOUNT);
    assert.equal((await gw.call("GET", "/projects", { token: other })).status, 403);
  } finally {
    await gw.close();
  }
});

test("a deleted record's id is never handed out again, not even after a restart", async () => {
  const dir = newFolder();
  let gw = await open(dir);
  let token = await gw.login();
  const first = (await gw.call("POST", "/projects", { token, body: { name: "A", domain: "a.example.org" } })).body;
  const second = (await gw.call("POST", "/projects", { token, body: { name: "B", domain: "b.example.org" } })).body;
  assert.equal((await gw.call("DELETE", `/projects/${second.id}`, { token })).status, 204);
  await gw.close();

  gw = await open(dir);
  try {
    token = await gw.login();
    const third = (await gw.call("POST", "/projects", { token, body: { name: "C", domain: "c.example.org" } })).body;
    assert.ok(third.id > second.id && second.id > first.id, JSON.stringify([first.id, second.id, third.id]));
    assert.deepEqual(
      (await gw.call("GET", "/projects", { token })).body.map((p) => p.name),
      ["Example Site", "A", "C"],
    );
  } finally {
    await gw.close();
  }
});

test("a kill -9 while changes are under way loses none that was answered", async () => {
  const dir = newFolder();
  const cli = startCliGateway(tls, ["--host", HOST, "--port", "0"], { dataDir: dir, home: root });
  const client = makeClient(await cli.ready, tls.ca);
  const token = await client.login();
  const answered = [];
  let killed = false;
  const exited = once(cli.child, "exit");
  // Eight writers in parallel; the process is killed once 40 were answered,
  // with more on the way.
  const writer = async (w) => {
    for (let i = 0; !killed; i++) {
      try {
        const res = await client.call("POST", "/projects", { token, body: { name: `P${w}-${i}`, domain: `p${w}-${i}.example.org` } });
        if (res.status === 201) answered.push(res.body);
      } catch {
        return; // the connection died with the process
      }
      if (answered.length >= 40 && !killed) {
        killed = true;
        cli.child.kill("SIGKILL");
      }
    }
  };
  await Promise.all(Array.from({ length: 8 }, (_, w) => writer(w)));
  await exited;

  const gw = await open(dir);
  try {
    const again = await gw.login();
    const stored = (await gw.call("GET", "/projects", { token: again })).body;
    const byId = new Map(stored.map((p) => [p.id, p.name]));
    for (const p of answered) assert.equal(byId.get(p.id), p.name, `project ${p.id} was answered and must be kept`);
    const next = (await gw.call("POST", "/projects", { token: again, body: { name: "After", domain: "after.example.org" } })).body;
    assert.ok(
      stored.every((p) => p.id < next.id),
      `new id ${next.id} after ${stored.map((p) => p.id)}`,
    );
  } finally {
    await gw.close();
  }
});

test("the folder and the file are the owner's only, and one stand-in uses them at a time", async () => {
  const dir = newFolder();
  const gw = await open(dir);
  try {
    assert.equal(statSync(dir).mode & 0o777, 0o700);
    assert.equal(statSync(join(dir, STATE_FILE)).mode & 0o777, 0o600);
    await assert.rejects(open(dir), /another gateway stand-in is using its data folder/);
  } finally {
    await gw.close();
  }
  assert.equal(defaultDataDir({ XDG_DATA_HOME: "/x/data", HOME: "/home/u" }), "/x/data/com.orvantis.pellark/gateway");
  assert.equal(defaultDataDir({ XDG_DATA_HOME: "relative", HOME: "/home/u" }), "/home/u/.local/share/com.orvantis.pellark/gateway");
});

test("a change that cannot be stored is answered as failed and is not kept", async () => {
  const gw = await open(newFolder());
  try {
    const token = await gw.login();
    const store = gw.running.gateway.store;
    const commit = store.commit;
    store.commit = () => {
      store.commit = commit; // one failed write, as a full disk gives
      throw new Error("disk full");
    };
    const res = await gw.call("POST", "/projects", { token, body: { name: "Lost", domain: "lost.example.org" } });
    assert.deepEqual([res.status, res.body.error], [503, "The gateway could not save the change. Try again."]);
    assert.deepEqual(
      (await gw.call("GET", "/projects", { token })).body.map((p) => p.name),
      ["Example Site"],
    );
  } finally {
    await gw.close();
  }
});
