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
// Before anything is written, the file is read through a read-only
// connection: it must be the stand-in's (marked with its application id, or
// empty, or an unmarked file of the stand-in's own tables from before the
// mark), pass SQLite's quick check, and hold a JSON record in every row.
// Otherwise the start stops with a sentence that names the file and what to
// do, and the file is left exactly as it was.
//
// Not thread-safe; Node runs it on one thread.

import { chmodSync, closeSync, mkdirSync, openSync } from "node:fs";
import { join } from "node:path";
import Database from "better-sqlite3";
import { KEYED_MAPS, RECORD_TABLES } from "./state.js";

export const STATE_FILE = "state.sqlite3";
const SCHEMA_VERSION = 1;
// SQLite's application_id of a state file: "Pgws".
const APPLICATION_ID = 0x50677773;
// How long opening waits for another process's lock (a stand-in that is
// still stopping) before it gives up.
const OPEN_WAIT_MS = 5000;

// Counters outside the tables' own.
const COUNTERS = ["sessionIds"];
const COLLECTIONS = [...RECORD_TABLES, ...Object.keys(KEYED_MAPS)];

const sqlName = (name) => name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
const keyColumn = (name) => (RECORD_TABLES.includes(name) ? "id" : "key");
const OWN_TABLES = new Set([...COLLECTIONS.map(sqlName), "counters"]);

const DAMAGED_ADVICE = "restore it from a backup, or move it away to start with a new state";
const FOREIGN_ADVICE = "move it away, or start the stand-in on another data folder (--data-dir or PELLARK_GATEWAY_DATA_DIR)";

// Why a state file cannot be used; its message is the whole sentence shown.
class StateFileError extends Error {}

const refusal = (file, what, advice) => new StateFileError(`${file} ${what}. The stand-in left it as it is: ${advice}.`);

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
    if (!dataDir) return new Store(new Database(":memory:"), ":memory:");
    mkdirSync(dataDir, { recursive: true, mode: 0o700 });
    chmodSync(dataDir, 0o700);
    const file = join(dataDir, STATE_FILE);
    // A missing file is made empty and 0600 before SQLite opens it; its
    // journal files take the same mode.
    closeSync(openSync(file, "a", 0o600));
    const stored = readChecked(file, dataDir);
    chmodSync(file, 0o600);
    let db;
    try {
      db = new Database(file, { timeout: OPEN_WAIT_MS, fileMustExist: true });
      db.pragma("locking_mode = EXCLUSIVE");
      db.pragma("journal_mode = WAL");
      db.pragma("synchronous = FULL");
      // Takes the exclusive lock now rather than at the first change.
      db.exec("BEGIN EXCLUSIVE; COMMIT;");
    } catch (err) {
      db?.close();
      throw openFailure(err, file, dataDir);
    }
    const store = new Store(db, file);
    store.checked = stored;
    return store;
  }

  // `db` holds no state yet or one that readChecked accepted.
  constructor(db, file) {
    this.db = db;
    this.file = file;
    db.transaction(() => {
      for (const name of RECORD_TABLES) db.exec(`CREATE TABLE IF NOT EXISTS ${sqlName(name)} (id INTEGER PRIMARY KEY, data TEXT NOT NULL)`);
      for (const [name, type] of Object.entries(KEYED_MAPS)) {
        db.exec(`CREATE TABLE IF NOT EXISTS ${sqlName(name)} (key ${type === "id" ? "INTEGER" : "TEXT"} PRIMARY KEY, data TEXT NOT NULL)`);
      }
      db.exec("CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
      db.pragma(`user_version = ${SCHEMA_VERSION}`);
      db.pragma(`application_id = ${APPLICATION_ID}`);
    })();
    this.statements = {};
    for (const name of COLLECTIONS) {
      const table = sqlName(name);
      const key = keyColumn(name);
      this.statements[name] = {
        put: db.prepare(`INSERT INTO ${table} (${key}, data) VALUES (?, ?) ON CONFLICT(${key}) DO UPDATE SET data = excluded.data`),
        remove: db.prepare(`DELETE FROM ${table} WHERE ${key} = ?`),
        clear: db.prepare(`DELETE FROM ${table}`),
      };
    }
    this.counterPut = db.prepare("INSERT INTO counters (name, value) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    this.counterClear = db.prepare("DELETE FROM counters");
    // What open() read while checking the file, handed out by the first load.
    this.checked = null;
    // collection → Map(key → the fields last written), and counter → value.
    this.saved = new Map();
    this.savedCounters = new Map();
  }

  // Everything stored: { records: {table: Map(id → row)}, maps: {name:
  // Map(key → value)}, counters: {name: value} }.
  load() {
    const stored = this.checked ?? readState(this.db, this.file);
    this.checked = null;
    this.saved = new Map();
    for (const name of COLLECTIONS) {
      const entries = RECORD_TABLES.includes(name) ? stored.records[name] : stored.maps[name];
      this.saved.set(name, new Map([...entries].map(([key, value]) => [key, fieldsOf(value)])));
    }
    this.savedCounters = new Map(Object.entries(stored.counters));
    return stored;
  }

  // Writes what changed in `state` since the last commit or load; all or
  // nothing. Throws when the write fails (the caller then answers an error
  // and reloads).
  commit(state) {
    const writes = [];
    const after = new Map();
    const entriesOf = (name) => (RECORD_TABLES.includes(name) ? state[name].rows : state[name]);
    for (const name of COLLECTIONS) {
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
      for (const name of COLLECTIONS) this.statements[name].clear.run();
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

// Reads and checks the state file through a read-only connection, so that a
// file refused here is left byte for byte as it was. Answers what load()
// answers; throws a StateFileError (or the lock's error) when the file cannot
// be used.
function readChecked(file, dataDir) {
  let db;
  try {
    db = new Database(file, { readonly: true, fileMustExist: true, timeout: OPEN_WAIT_MS });
    const tables = tablesOf(db);
    const version = db.pragma("user_version", { simple: true });
    if (!isStateFile(tables, db.pragma("application_id", { simple: true }), version)) {
      throw refusal(file, "is not the gateway stand-in's state file: it holds another program's data", FOREIGN_ADVICE);
    }
    if (version > SCHEMA_VERSION) {
      throw refusal(file, `was written by a newer gateway stand-in (schema ${version})`, "start that stand-in, or move the file away");
    }
    // Its first finding, on one line, without the "*** in database main ***" heading.
    const problem = db.pragma("quick_check(1)", { simple: true });
    if (problem !== "ok") throw refusal(file, `is damaged (${problem.replace(/^\*\*\*.*\*\*\*\s*/, "").replace(/\s+/g, " ")})`, DAMAGED_ADVICE);
    return readState(db, file);
  } catch (err) {
    throw openFailure(err, file, dataDir);
  } finally {
    db?.close();
  }
}

// The error a failed open stops the start with.
function openFailure(err, file, dataDir) {
  if (err instanceof StateFileError) return err;
  if (err.code === "SQLITE_BUSY") return new Error(`another gateway stand-in is using its data folder ${dataDir}`);
  if (err.code === "SQLITE_NOTADB") return refusal(file, "is not a SQLite database, or its header is damaged", DAMAGED_ADVICE);
  if (String(err.code).startsWith("SQLITE_CORRUPT")) return refusal(file, `is damaged (${err.message})`, DAMAGED_ADVICE);
  return new Error(`cannot open the state in ${dataDir}: ${err.message}`);
}

const tablesOf = (db) => db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'").pluck().all();

// Whether a file with these tables, application id and schema version holds
// the stand-in's state: one it marked, an empty one (a new file), or one a
// stand-in wrote before it marked its files (its own tables only).
function isStateFile(tables, applicationId, version) {
  if (applicationId === APPLICATION_ID) return true;
  if (applicationId !== 0) return false;
  if (tables.length === 0) return version === 0;
  return version === 1 && tables.includes("users") && tables.includes("counters") && tables.every((t) => OWN_TABLES.has(t));
}

// Every stored record, parsed; a table the file does not have yet (a new
// file, or one from before the table) reads as empty. A row that is not a
// JSON object is damage.
function readState(db, file) {
  const present = new Set(tablesOf(db));
  const records = {};
  const maps = {};
  for (const name of COLLECTIONS) {
    const table = sqlName(name);
    const entries = new Map();
    if (present.has(table)) {
      for (const { key, data } of db.prepare(`SELECT ${keyColumn(name)} AS key, data FROM ${table}`).iterate()) {
        const value = parseRecord(data);
        if (value === undefined) throw refusal(file, `is damaged (a row of ${table} is not a JSON record)`, DAMAGED_ADVICE);
        entries.set(key, value);
      }
    }
    (RECORD_TABLES.includes(name) ? records : maps)[name] = entries;
  }
  const counters = {};
  if (present.has("counters")) for (const { name, value } of db.prepare("SELECT name, value FROM counters").iterate()) counters[name] = value;
  return { records, maps, counters };
}

// The JSON object stored in `data`, or undefined.
function parseRecord(data) {
  try {
    const value = JSON.parse(data);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? value : undefined;
  } catch {
    return undefined;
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
