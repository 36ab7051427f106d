// The command line as scripts/run starts it: TLS verified against the local
// CA, loopback only, and gone once its parent process is.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeClient, makeTls, startCliGateway } from "./harness.js";

let tls;
let data;
before(() => {
  tls = makeTls(["127.0.3.1", "127.0.3.2"]);
  data = mkdtempSync(join(tmpdir(), "gateway-cli-"));
});
after(() => {
  tls.remove();
  rmSync(data, { recursive: true, force: true });
});

// Each start keeps its state in a folder of its own unless told.
let starts = 0;
const startCli = (args, dataDir = join(data, `run-${++starts}`)) => startCliGateway(tls, args, { dataDir, home: data });

test("serves HTTPS that verifies against the local CA only", async () => {
  const { child, ready } = startCli(["--host", "127.0.3.2", "--port", "0"]);
  try {
    const url = await ready;
    assert.match(url, /^https:\/\/127\.0\.3\.2:\d+$/);
    const res = await makeClient(url, tls.ca).call("GET", "/health");
    assert.equal(res.status, 200);
    // Without the CA the certificate is not trusted.
    await assert.rejects(makeClient(url, undefined).call("GET", "/health"), /self[- ]signed|unable to verify|certificate/i);
  } finally {
    child.kill("SIGTERM");
    await once(child, "exit");
  }
});

test("refuses a non-loopback address and stops with its parent", async () => {
  const remote = startCli(["--host", "0.0.0.0", "--port", "0"]);
  await assert.rejects(remote.ready, /loopback/);

  const parent = spawn(process.execPath, ["-e", "setTimeout(() => {}, 60000)"]);
  const { child, ready } = startCli(["--host", "127.0.3.2", "--port", "0", "--parent-pid", String(parent.pid)]);
  await ready;
  parent.kill("SIGKILL");
  const [code] = await once(child, "exit");
  assert.equal(code, 0);
});

test("a port already taken is named in a clear error", async () => {
  const first = startCli(["--host", "127.0.3.2", "--port", "0"]);
  try {
    const port = new URL(await first.ready).port;
    const second = startCli(["--host", "127.0.3.2", "--port", port]);
    await assert.rejects(second.ready, new RegExp(`gateway stand-in: port ${port} on 127\\.0\\.3\\.2 is already in use`));
  } finally {
    first.child.kill("SIGTERM");
    await once(first.child, "exit");
  }
});
