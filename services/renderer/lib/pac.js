// Proxy auto-configuration: runs a PAC script's FindProxyForURL for one URL
// in a child process of its own (lib/pac_sandbox.js, which says how the
// script is walled in), killed when it runs past its time limit. Name
// look-ups the script asks for are resolved here and handed back as texts.
//
// The child's heap is capped by V8, but array buffers live outside that
// heap: the child's whole address space is bounded too (RLIMIT_AS, set by
// the shell that starts it), at what an idle child reserves, measured once
// with the same flags, plus PAC_MEMORY_ALLOWANCE_BYTES.
"use strict";

const path = require("node:path");
const os = require("node:os");
const dns = require("node:dns");
const net = require("node:net");
const { execFile, spawn } = require("node:child_process");
const { ServiceError } = require("./errors");
const { testOverrides } = require("./outbound");

const PAC_TIME_LIMIT_MS = 5000;
const DNS_TIME_LIMIT_MS = 2000;
const SANDBOX = path.join(__dirname, "pac_sandbox.js");
const MAX_OUTPUT_CHARS = 1024 * 1024;
const PAC_MEMORY_ALLOWANCE_BYTES = 256 * 1024 * 1024;

// Node's permission model flag: its name lost "experimental" after Node 20.
const PERMISSION_FLAG = process.allowedNodeEnvironmentFlags.has("--permission") ? "--permission" : "--experimental-permission";

const V8_FLAGS = ["--disallow-code-generation-from-strings", "--experimental-vm-modules", "--no-warnings", "--max-old-space-size=64"];

function sandboxArgs() {
  return [PERMISSION_FLAG, `--allow-fs-read=${SANDBOX}`, ...V8_FLAGS, SANDBOX];
}

// The address-space bound of a child in KiB (what `ulimit -v` takes): the
// peak an idle Node process with the child's flags reserves, plus the
// allowance. Measured once; rejects when it cannot be measured.
let addressSpaceBound = null;
function sandboxAddressSpaceKiB() {
  if (addressSpaceBound === null) {
    const probe = 'process.stdout.write(/VmPeak:\\s*(\\d+)/.exec(require("fs").readFileSync("/proc/self/status", "utf8"))[1])';
    addressSpaceBound = new Promise((resolve, reject) => {
      execFile(process.execPath, [...V8_FLAGS, "-e", probe], { env: {} }, (error, stdout) => {
        const idle = Number(stdout);
        if (error || !Number.isInteger(idle) || idle <= 0) reject(new ServiceError(500, "PAC evaluator cannot start: its memory bound cannot be measured"));
        else resolve(idle + PAC_MEMORY_ALLOWANCE_BYTES / 1024);
      });
    });
    addressSpaceBound.catch(() => {
      addressSpaceBound = null;
    });
  }
  return addressSpaceBound;
}

// The command that starts a child under its address-space bound.
function boundedSandbox(kib) {
  return ["/bin/sh", ["-c", 'ulimit -v "$1" && shift && exec "$@"', "sh", String(kib), process.execPath, ...sandboxArgs()]];
}

// The machine's first external IPv4 address, else the loopback address.
function myIpAddress() {
  for (const entries of Object.values(os.networkInterfaces())) {
    for (const entry of entries || []) {
      if (entry.family === "IPv4" && !entry.internal) return entry.address;
    }
  }
  return "127.0.0.1";
}

// The first IPv4 address of the name, or "" when there is none in time.
// Under a test harness (PELLARK_TEST_OUTBOUND, see lib/outbound.js) names
// come from its table alone: the system resolver is never asked.
function resolveIpv4(name) {
  const overrides = testOverrides();
  if (overrides) {
    const listed = overrides.hosts.get(String(name).toLowerCase()) || [];
    return Promise.resolve(listed.find((address) => net.isIPv4(address)) || "");
  }
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(""), DNS_TIME_LIMIT_MS);
    dns.lookup(name, { family: 4 }, (error, address) => {
      clearTimeout(timer);
      resolve(error ? "" : address);
    });
  });
}

// Resolves with the script's result text; rejects with a ServiceError.
function evaluatePac(script, url, options = {}) {
  const limitMs = options.limitMs ?? PAC_TIME_LIMIT_MS;
  const resolver = options.resolver ?? resolveIpv4;
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return Promise.reject(new ServiceError(400, "url must be an absolute URL"));
  }
  const host = parsed.hostname.replace(/^\[(.*)\]$/, "$1");
  const overdue = () => new ServiceError(422, `PAC script did not finish within ${limitMs / 1000} seconds`);

  return sandboxAddressSpaceKiB().then((kib) => run(kib));

  function run(kib) {
    return new Promise((resolve, reject) => {
      // Nothing of our environment (the service's secret among it) goes in;
      // the time zone does, for timeRange and friends.
      const env = process.env.TZ ? { TZ: process.env.TZ } : {};
      const [command, args] = boundedSandbox(kib);
      const child = spawn(command, args, { env, stdio: ["pipe", "pipe", "pipe"] });
      let settled = false;
      let output = "";
      let diagnostics = "";
      const finish = (fn, value) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        child.kill("SIGKILL");
        fn(value);
      };
      const timer = setTimeout(() => finish(reject, overdue()), limitMs);
      const send = (message) => {
        if (!settled) child.stdin.write(`${JSON.stringify(message)}\n`);
      };
      child.stdin.on("error", () => {});
      child.on("error", (error) => finish(reject, new ServiceError(500, `PAC evaluator cannot start: ${error.message}`)));
      child.stderr.setEncoding("utf8");
      child.stderr.on("data", (chunk) => {
        if (diagnostics.length < 4096) diagnostics += chunk;
      });
      child.stdout.setEncoding("utf8");
      child.stdout.on("data", async (chunk) => {
        output += chunk;
        if (output.length > MAX_OUTPUT_CHARS) {
          finish(reject, new ServiceError(422, `PAC script failed: its result is longer than ${MAX_OUTPUT_CHARS} characters`));
          return;
        }
        let newline;
        while ((newline = output.indexOf("\n")) >= 0) {
          const line = output.slice(0, newline);
          output = output.slice(newline + 1);
          let message;
          try {
            message = JSON.parse(line);
          } catch {
            finish(reject, new ServiceError(422, "PAC script failed: the evaluator answered nonsense"));
            return;
          }
          if (Array.isArray(message.dns)) {
            const names = message.dns.filter((n) => typeof n === "string");
            const addresses = await Promise.all(names.map((n) => resolver(n)));
            const answers = {};
            names.forEach((n, i) => {
              answers[n] = typeof addresses[i] === "string" ? addresses[i] : "";
            });
            send({ answers });
          } else if (message.timeout) {
            finish(reject, overdue());
          } else if (typeof message.result === "string") {
            finish(resolve, message.result);
          } else {
            finish(reject, new ServiceError(422, `PAC script failed: ${String(message.error)}`));
          }
        }
      });
      // "close", not "exit": the child's last output may still be on its way
      // when it exits.
      child.on("close", (code, signal) => {
        finish(reject, new ServiceError(422, endedWithoutResult(code, signal, diagnostics)));
      });
      send({ script, url, host, myIp: myIpAddress(), now: Date.now() });
    });
  }
}

// Why a child ended without answering, in words.
function endedWithoutResult(code, signal, diagnostics) {
  const lines = diagnostics
    .split("\n")
    .map((line) => line.replace(/^#\s*/, "").trim())
    .filter((line) => line !== "");
  if (lines.some((line) => /out of memory|allocation failed|OOM/i.test(line)))
    return `PAC script used more memory than its evaluator may hold (${PAC_MEMORY_ALLOWANCE_BYTES / 1024 / 1024} MiB beyond its start)`;
  const why = lines.pop() || (signal ? `the evaluator was ended by ${signal}` : `the evaluator stopped with exit status ${code}`);
  return `PAC script ended without a result: ${why}`;
}

module.exports = { evaluatePac, PAC_TIME_LIMIT_MS, PAC_MEMORY_ALLOWANCE_BYTES, sandboxAddressSpaceKiB };
