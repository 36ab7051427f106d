// The stored state: a real SQLite file in the data folder that keeps every
// answered change across a restart and a kill -9, never hands out an id
// twice, adds each seeded account once, ends idle sessions, is readable by
// its owner only, and is refused, unchanged, when damaged or not the
// stand-in's.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { once } from "node:events";
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, statSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import Database from "better-sqlite3";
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

// `act` on a stand-in on a new folder, then `check` on another started on
// the same folder, with what `act` answered.
async function acrossRestart(act, check) {
  const dir = newFolder();
  let gw = await open(dir);
  let carried;
  try {
    carried = await act(gw);
  } finally {
    await gw.close();
  }
  gw = await open(dir);
  try {
    await check(gw, carried);
  } finally {
    await gw.close();
  }
}

test("a refused project change changes nothing, before a restart and after", async () => {
  await acrossRestart(
    async (gw) => {
      const token = await gw.login();
      const [project] = (await gw.call("GET", "/projects", { token })).body;
      const refused = await gw.call("PUT", `/projects/${project.id}`, { token, body: { name: "Renamed", domain: "ftp://example.com" } });
      assert.deepEqual([refused.status, refused.body.error], [400, "Website URL must use http:// or https://."]);
      assert.deepEqual((await gw.call("GET", "/projects", { token })).body, [project]);
      return { token, project };
    },
    async (gw, { token, project }) => assert.deepEqual((await gw.call("GET", "/projects", { token })).body, [project]),
  );
});

test("a deleted seeded account stays deleted after a restart", async () => {
  await acrossRestart(
    async (gw) => {
      const token = await gw.login();
      assert.equal((await gw.call("DELETE", "/auth/account", { token, body: { password: DEMO.password } })).status, 204);
    },
    async (gw) => {
      assert.equal((await gw.call("POST", "/auth/login", { body: DEMO })).status, 401, "its published password does not sign in");
      await gw.login(TEMP_ACCOUNT);
    },
  );
});

test("a session ends 30 days after its last use, and one idle that long before a restart is gone after it", async () => {
  const dir = newFolder();
  let clock = Date.parse("2026-03-01T10:00:00Z");
  let gw = await open(dir, { now: () => clock });
  const days = (n) => n * 24 * 60 * 60 * 1000;
  try {
    const token = await gw.login();
    const unknown = await gw.call("GET", "/auth/me", { token: "pgw_unknown" });
    // Each use moves the end: 29 idle days, twice, keep it.
    for (const step of [29, 29]) {
      clock += days(step);
      assert.equal((await gw.call("GET", "/auth/me", { token })).status, 200, `${step} idle days`);
    }
    clock += days(30);
    const ended = await gw.call("GET", "/auth/me", { token });
    assert.deepEqual([ended.status, ended.body, ended.headers["www-authenticate"]], [unknown.status, unknown.body, unknown.headers["www-authenticate"]]);

    // A session last used in 2019, as stored, is refused after the restart
    // and no longer listed.
    const old = await gw.login();
    const current = await gw.login();
    await gw.close();
    withDb(join(dir, STATE_FILE), (db) => {
      const aged = db
        .prepare(
          "UPDATE sessions SET data = json_set(data, '$.lastSeenAt', '2019-05-01T00:00:00.000Z') WHERE json_extract(data, '$.id') = (SELECT MIN(json_extract(data, '$.id')) FROM sessions)",
        )
        .run();
      assert.equal(aged.changes, 1);
    });
    gw = await open(dir, { now: () => clock });
    assert.equal((await gw.call("GET", "/auth/me", { token: old })).status, 401);
    const listed = (await gw.call("GET", "/auth/sessions", { token: current })).body;
    assert.deepEqual(
      listed.map((s) => s.current),
      [true],
    );
  } finally {
    await gw.close();
  }
});

// Fixtures for the start-up checks: each writes into a real state file, made
// by a stand-in that stored a project, or puts another file in its place.
const DAMAGED = /is damaged \(.+\)\. The stand-in left it as it is: restore it from a backup, or move it away to start with a new state\.$/;
const STATE_FILES = [
  {
    name: "bytes written over the header",
    damage: (file) => writeAt(file, 0, Buffer.from("this is not a database header")),
    error:
      /is not a SQLite database, or its header is damaged\. The stand-in left it as it is: restore it from a backup, or move it away to start with a new state\.$/,
  },
  {
    name: "bytes written over the projects table's page",
    damage: (file) => {
      const db = new Database(file, { readonly: true });
      const page = db.prepare("SELECT rootpage FROM sqlite_master WHERE name = 'projects'").pluck().get();
      const size = db.pragma("page_size", { simple: true });
      db.close();
      writeAt(file, (page - 1) * size, Buffer.alloc(64, 0xa5));
    },
    error: DAMAGED,
  },
  {
    name: "a row that is not JSON",
    damage: (file) => withDb(file, (db) => db.prepare("UPDATE projects SET data = ? WHERE id = 2").run('{"name": "Sho')),
    error: /is damaged \(a row of projects is not a JSON record\)\. The stand-in left it as it is/,
  },
  {
    name: "another program's SQLite file",
    damage: (file) => {
      rmSync(file);
      withDb(file, (db) => db.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('mine')"));
    },
    error:
      /is not the gateway stand-in's state file: it holds another program's data\. The stand-in left it as it is: move it away, or start the stand-in on another data folder \(--data-dir or PELLARK_GATEWAY_DATA_DIR\)\.$/,
  },
];

function writeAt(file, offset, bytes) {
  const fd = openSync(file, "r+");
  writeSync(fd, bytes, 0, bytes.length, offset);
  closeSync(fd);
}

function withDb(file, use) {
  const db = new Database(file);
  try {
    use(db);
  } finally {
    db.close();
  }
}

const digestOf = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

async function storedState() {
  const dir = newFolder();
  const gw = await open(dir);
  const token = await gw.login();
  assert.equal((await gw.call("POST", "/projects", { token, body: { name: "Shop", domain: "shop.example.org" } })).status, 201);
  await gw.close();
  return { dir, file: join(dir, STATE_FILE) };
}

test("a damaged state file, or another program's, stops the start with its name and what to do, and is left as it was", async () => {
  for (const { name, damage, error } of STATE_FILES) {
    const { dir, file } = await storedState();
    damage(file);
    const before = digestOf(file);
    await assert.rejects(open(dir), (err) => {
      assert.ok(err.message.startsWith(`${file} `), `${name}: ${err.message}`);
      assert.match(err.message, error, name);
      return true;
    });
    assert.equal(digestOf(file), before, `${name}: the file is unchanged`);
  }
});

test("a new empty file, and a state file written before the stand-in marked its files, are taken", async () => {
  const empty = newFolder();
  mkdirSync(empty, { mode: 0o700 });
  writeFileSync(join(empty, STATE_FILE), "", { mode: 0o600 });
  let gw = await open(empty);
  await gw.login();
  await gw.close();

  // As an earlier stand-in left it: no application id, no table of the
  // seeded accounts.
  const { dir, file } = await storedState();
  withDb(file, (db) => {
    db.pragma("application_id = 0");
    db.exec("DROP TABLE seeded_accounts");
  });
  gw = await open(dir);
  try {
    const token = await gw.login();
    assert.deepEqual(
      (await gw.call("GET", "/projects", { token })).body.map((p) => p.name),
      ["Example Site", "Shop"],
    );
  } finally {
    await gw.close();
  }
});
