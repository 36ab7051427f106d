// The stand-in's durable copy of its state: one SQLite file in its data
// folder (or an in-memory database when no folder is given, as in the
// contract tests). The request handlers work on the objects of state.js; the
// dispatcher calls commit() before it writes an answer, and commit writes
// every record with a field changed since the last commit, every record gone
// and the id counters in one transaction, synchronously (WAL, synchronous
// FULL): an answered change is on disk, whatever happens to the process
// afterwards. Ids come from stored counters, so a deleted record's id is
// never handed out again.
//
// One process at a time: the file is held with an exclusive lock from open
// to close, so a second stand-in on the same folder stops with a clear error
// instead of working on a copy that the first would overwrite.
//
// Not thread-safe; Node runs it on one thread.

import { chmodSync, closeSync, mkdirSync, openSync } from "node:fs";
import { join } from "node:path";
import Database from "better-sqlite3";
import { KEYED_MAPS, RECORD_TABLES } from "./state.js";

export const STATE_FILE = "state.sqlite3";
const SCHEMA_VERSION = 1;
// How long opening waits for another process's lock (a stand-in that is
// still stopping) before it gives up.
const OPEN_WAIT_MS = 5000;

// Counters outside the tables' own.
const COUNTERS = ["sessionIds"];

const sqlName = (name) => name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);

// Where the stand-in keeps its state unless told: beside the core's own data,
// $XDG_DATA_HOME/com.orvantis.pellark/gateway (~/.local/share when unset).
export function defaultDataDir(env = process.env) {
  const xdg = env.XDG_DATA_HOME;
  const base = xdg && xdg.startsWith("/") ? xdg : join(env.HOME || "/nonexistent", ".local", "share");
  return join(base, "com.orvantis.pellark", "gateway");
}

export class Store {
  // `dataDir`: the folder (made 0700 when missing, narrowed to 0700 when
  // not) holding STATE_FILE (0600); null: an in-memory database.
  static open(dataDir) {
    let file = ":memory:";
    if (dataDir) {
      mkdirSync(dataDir, { recursive: true, mode: 0o700 });
      chmodSync(dataDir, 0o700);
      file = join(dataDir, STATE_FILE);
      // Made 0600 before SQLite opens it; its journal files take the same mode.
      closeSync(openSync(file, "a", 0o600));
      chmodSync(file, 0o600);
    }
    let db;
    try {
      db = new Database(file, { timeout: OPEN_WAIT_MS });
      db.pragma("locking_mode = EXCLUSIVE");
      db.pragma("journal_mode = WAL");
      db.pragma("synchronous = FULL");
      // Takes the exclusive lock now rather than at the first change.
      db.exec("BEGIN EXCLUSIVE; COMMIT;");
    } catch (err) {
      db?.close();
      if (err.code === "SQLITE_BUSY") throw new Error(`another gateway stand-in is using its data folder ${dataDir}`);
      throw new Error(`cannot open the state in ${dataDir}: ${err.message}`);
    }
    return new Store(db, file);
  }

  constructor(db, file) {
    this.db = db;
    this.file = file;
    const version = db.pragma("user_version", { simple: true });
    if (version > SCHEMA_VERSION) {
      db.close();
      throw new Error(`${file} was written by a newer stand-in (schema ${version})`);
    }
    db.transaction(() => {
      for (const name of RECORD_TABLES) db.exec(`CREATE TABLE IF NOT EXISTS ${sqlName(name)} (id INTEGER PRIMARY KEY, data TEXT NOT NULL)`);
      for (const [name, type] of Object.entries(KEYED_MAPS)) {
        db.exec(`CREATE TABLE IF NOT EXISTS ${sqlName(name)} (key ${type === "id" ? "INTEGER" : "TEXT"} PRIMARY KEY, data TEXT NOT NULL)`);
      }
      db.exec("CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
      db.pragma(`user_version = ${SCHEMA_VERSION}`);
    })();
    this.statements = {};
    for (const name of [...RECORD_TABLES, ...Object.keys(KEYED_MAPS)]) {
      const table = sqlName(name);
      const key = RECORD_TABLES.includes(name) ? "id" : "key";
      this.statements[name] = {
        all: db.prepare(`SELECT ${key} AS key, data FROM ${table}`),
        put: db.prepare(`INSERT INTO ${table} (${key}, data) VALUES (?, ?) ON CONFLICT(${key}) DO UPDATE SET data = excluded.data`),
        remove: db.prepare(`DELETE FROM ${table} WHERE ${key} = ?`),
        clear: db.prepare(`DELETE FROM ${table}`),
      };
    }
    this.counterAll = db.prepare("SELECT name, value FROM counters");
    this.counterPut = db.prepare("INSERT INTO counters (name, value) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    this.counterClear = db.prepare("DELETE FROM counters");
    // collection → Map(key → the fields last written), and counter → value.
    this.saved = new Map();
    this.savedCounters = new Map();
  }

  // Everything stored: { records: {table: Map(id → row)}, maps: {name:
  // Map(key → value)}, counters: {name: value} }.
  load() {
    const records = {};
    const maps = {};
    this.saved = new Map();
    for (const name of [...RECORD_TABLES, ...Object.keys(KEYED_MAPS)]) {
      const entries = new Map();
      const saved = new Map();
      for (const { key, data } of this.statements[name].all.iterate()) {
        const value = JSON.parse(data);
        entries.set(key, value);
        saved.set(key, fieldsOf(value));
      }
      (RECORD_TABLES.includes(name) ? records : maps)[name] = entries;
      this.saved.set(name, saved);
    }
    const counters = {};
    for (const { name, value } of this.counterAll.iterate()) counters[name] = value;
    this.savedCounters = new Map(Object.entries(counters));
    return { records, maps, counters };
  }

  // Writes what changed in `state` since the last commit or load; all or
  // nothing. Throws when the write fails (the caller then answers an error
  // and reloads).
  commit(state) {
    const writes = [];
    const after = new Map();
    const entriesOf = (name) => (RECORD_TABLES.includes(name) ? state[name].rows : state[name]);
    for (const name of [...RECORD_TABLES, ...Object.keys(KEYED_MAPS)]) {
      const saved = this.saved.get(name) ?? new Map();
      const now = new Map();
      for (const [key, value] of entriesOf(name)) {
        const fields = fieldsOf(value);
        now.set(key, fields);
        const before = saved.get(key);
        if (!before || !sameFields(before, fields)) writes.push(() => this.statements[name].put.run(key, JSON.stringify(value)));
      }
      for (const key of saved.keys()) if (!now.has(key)) writes.push(() => this.statements[name].remove.run(key));
      after.set(name, now);
    }
    const counters = counterValues(state);
    for (const [name, value] of counters) {
      if (this.savedCounters.get(name) !== value) writes.push(() => this.counterPut.run(name, value));
    }
    if (writes.length === 0) return 0;
    this.db.transaction(() => {
      for (const write of writes) write();
    })();
    this.saved = after;
    this.savedCounters = counters;
    return writes.length;
  }

  // Replaces everything stored by `state` (the test-control reset).
  replace(state) {
    this.db.transaction(() => {
      for (const name of [...RECORD_TABLES, ...Object.keys(KEYED_MAPS)]) this.statements[name].clear.run();
      this.counterClear.run();
    })();
    this.saved = new Map();
    this.savedCounters = new Map();
    this.commit(state);
  }

  close() {
    if (this.db.open) this.db.close();
  }
}

// A record's top-level fields as they would be written, nested values as
// JSON: records are compared field by field, so an unchanged one costs no
// serialising of its long texts (a report's HTML).
function fieldsOf(value) {
  const fields = new Map();
  for (const [name, field] of Object.entries(value)) {
    if (field === undefined || typeof field === "function") continue;
    fields.set(name, field !== null && typeof field === "object" ? JSON.stringify(field) : field);
  }
  return fields;
}

function sameFields(a, b) {
  if (a.size !== b.size) return false;
  for (const [name, field] of a) if (b.get(name) !== field || !b.has(name)) return false;
  return true;
}

function counterValues(state) {
  const counters = new Map();
  for (const name of RECORD_TABLES) counters.set(`${name}.nextId`, state[name].nextId);
  for (const name of COUNTERS) counters.set(name, state[name]);
  return counters;
}
