"use strict";

// Starting Chromium, with stand-in executables: the switches the service
// starts it with, as Chromium reads them, and what Chromium says when it
// cannot start.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn } = require("node:child_process");
const { BrowserKeeper, chromiumReason } = require("../lib/browser");
const { call, SECRET } = require("./helpers");

test("the service's feature switch keeps every feature Playwright turns off", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "pellark-renderer-args-"));
  const argsFile = path.join(dir, "args");
  const fake = path.join(dir, "chromium");
  fs.writeFileSync(fake, `#!/bin/sh\nprintf '%s\\n' "$@" > '${argsFile}'\nexit 1\n`, { mode: 0o755 });
  const keeper = new BrowserKeeper({ executablePath: fake });
  try {
    await assert.rejects(keeper.get(), /Chromium cannot start/);
    const args = fs.readFileSync(argsFile, "utf8").split("\n");
    const lists = args.filter((a) => a.startsWith("--disable-features=")).map((a) => a.slice("--disable-features=".length).split(","));
    assert.ok(lists.length >= 1);
    // Chromium takes the last one only.
    const effective = new Set(lists[lists.length - 1]);
    for (const feature of lists.flat()) assert.ok(effective.has(feature), `${feature} is turned off by an earlier switch only`);
    assert.ok(effective.has("RenderDocument"));
  } finally {
    await keeper.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("when Chromium cannot start, /health, renders and the service's log tell Chromium's own reason", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "pellark-renderer-nosandbox-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // What Chromium writes when the machine gives it no sandbox, then exits.
  const fake = path.join(dir, "chromium");
  const reason = "No usable sandbox! Update your kernel or see linux/suid_sandbox_development.md.";
  fs.writeFileSync(
    fake,
    `#!/bin/sh\necho '[2041:2041:1217/081500.000000:FATAL:zygote_host_impl_linux.cc(128)] ${reason}' >&2\necho 'a later line' >&2\nexit 133\n`,
    {
      mode: 0o755,
    },
  );
  const child = spawn(process.execPath, [path.join(__dirname, "..", "server.js"), "--host", "127.0.80.9", "--port", "0"], {
    env: { ...process.env, PELLARK_RENDERER_SECRET: SECRET, PELLARK_CHROMIUM: fake },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (chunk) => (log += chunk));
  t.after(() => child.kill());
  const base = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /^listening on (\S+)\n/.exec(out);
      if (match) resolve(match[1]);
    });
    child.on("exit", () => reject(new Error(`the service exited: ${log}`)));
  });
  const expected = `Chromium cannot start: ${reason}`;
  const health = await call(base, "/health", undefined, "GET");
  assert.deepEqual([health.status, health.text], [503, expected]);
  const render = await call(base, "/render", { url: "http://127.0.80.9:1/", timeout: 10 });
  assert.deepEqual([render.status, render.text], [503, expected]);
  assert.match(log, new RegExp(`^renderer: ${expected.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`, "m"));
  // Without a word from Chromium, Playwright's own line stands.
  assert.equal(chromiumReason("browserType.launch: Target page, context or browser has been closed"), null);
});
