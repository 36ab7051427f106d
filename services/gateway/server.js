#!/usr/bin/env node
// Command line of the gateway stand-in:
//   node server.js --cert server.pem --key server.key [--host 127.0.0.1]
//     [--port 18443] [--seed seed.json] [--control] [--parent-pid PID]
//     [--allowed-origin ORIGIN]... [--google-delay-ms 3000] [--data-dir DIR]
// The state is kept in DIR (PELLARK_GATEWAY_DATA_DIR; default
// $XDG_DATA_HOME/com.orvantis.pellark/gateway).
// Prints one JSON line {"url": …} once it listens. With --parent-pid it exits
// when that process is gone, so a launcher that exec()s into another program
// still takes the stand-in down with it.

import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { parseArgs } from "node:util";
import { startGateway } from "./src/server.js";
import { defaultDataDir } from "./src/store.js";

const { values } = parseArgs({
  options: {
    host: { type: "string", default: process.env.PELLARK_GATEWAY_HOST ?? "127.0.0.1" },
    port: { type: "string", default: process.env.PELLARK_GATEWAY_PORT ?? "18443" },
    cert: { type: "string" },
    key: { type: "string" },
    seed: { type: "string" },
    control: { type: "boolean", default: false },
    "parent-pid": { type: "string" },
    "allowed-origin": { type: "string", multiple: true, default: [] },
    "google-delay-ms": { type: "string" },
    "data-dir": { type: "string", default: process.env.PELLARK_GATEWAY_DATA_DIR || defaultDataDir() },
  },
});

function fail(message) {
  process.stderr.write(`gateway stand-in: ${message}\n`);
  process.exit(1);
}

if (!values.cert || !values.key) fail("--cert and --key are required");
const port = Number(values.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) fail(`invalid port ${values.port}`);

let running;
try {
  const settings = {
    host: values.host,
    port,
    cert: readFileSync(values.cert),
    key: readFileSync(values.key),
    control: values.control,
    allowedOrigins: values["allowed-origin"],
    dataDir: resolve(values["data-dir"]),
  };
  if (values.seed) settings.seed = JSON.parse(readFileSync(values.seed, "utf8"));
  if (values["google-delay-ms"] !== undefined) settings.googleConnectDelayMs = Number(values["google-delay-ms"]);
  running = await startGateway(settings);
} catch (err) {
  fail(err.message);
}
process.stdout.write(`${JSON.stringify({ url: running.url })}\n`);

const stop = () => running.close().then(() => process.exit(0));
process.on("SIGTERM", stop);
process.on("SIGINT", stop);

if (values["parent-pid"]) {
  const parent = Number(values["parent-pid"]);
  setInterval(() => {
    try {
      process.kill(parent, 0);
    } catch (err) {
      if (err.code === "ESRCH") stop();
    }
  }, 1000).unref();
}
