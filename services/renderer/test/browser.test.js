"use strict";

// The switches the service starts Chromium with, as Chromium reads them: a
// stand-in executable records what Playwright passes and exits.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { BrowserKeeper } = require("../lib/browser");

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
