// Test harness: a fresh local CA and certificate in a temp folder (made by
// make-tls.sh, as scripts/run does), the stand-in on a 127.0.3.x address and
// an ephemeral port, and a small HTTPS client that verifies the certificate
// against that CA.

import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { Agent, request } from "node:https";
import { checkServerIdentity } from "node:tls";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { startGateway } from "../src/server.js";

export const HOST = "127.0.3.1";
export const ROOT = fileURLToPath(new URL("..", import.meta.url));
export const DEMO = { email: "demo@pellark.test", password: "Pellark-Demo-2026" };
export const TEMP_ACCOUNT = { email: "new@pellark.test", password: "Temporary-Pass-1" };

// scripts/test makes one set for every test file (for 127.0.3.1 and
// 127.0.3.2) and names it in PELLARK_GATEWAY_TEST_TLS; run alone, each file
// makes its own.
export function makeTls(extraIps = [HOST]) {
  const shared = process.env.PELLARK_GATEWAY_TEST_TLS;
  const dir = shared ? null : mkdtempSync(join(tmpdir(), "gateway-tls-"));
  if (dir) execFileSync(join(ROOT, "make-tls.sh"), [join(dir, "tls"), ...extraIps]);
  const file = (name) => (shared ? join(shared, name) : join(dir, "tls", name));
  return {
    caFile: file("ca.pem"),
    certFile: file("server.pem"),
    keyFile: file("server.key"),
    ca: readFileSync(file("ca.pem")),
    cert: readFileSync(file("server.pem")),
    key: readFileSync(file("server.key")),
    remove: () => {
      if (dir) rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Starts a stand-in for one test file; call in before(), close in after().
export async function startTestGateway(settings = {}) {
  const tls = makeTls();
  const running = await startGateway({
    host: HOST,
    port: 0,
    cert: tls.cert,
    key: tls.key,
    control: true,
    googleConnectDelayMs: 200,
    ...settings,
  });
  const client = makeClient(running.url, tls.ca);
  return {
    ...client,
    url: running.url,
    gateway: running.gateway,
    tls,
    async close() {
      await running.close();
      tls.remove();
    },
  };
}

export function makeClient(base, ca) {
  const agent = new Agent({ ca, keepAlive: false });
  // One request; answers { status, headers, body } with the body parsed as
  // JSON when it is JSON. `path` is relative to the API base unless it starts
  // with "//" (then it is relative to the origin).
  function call(method, path, { token, body, headers = {}, raw } = {}) {
    const url = path.startsWith("//") ? `${base}${path.slice(1)}` : `${base}/pellark/api${path}`;
    const payload = raw ?? (body === undefined ? undefined : JSON.stringify(body));
    const h = { ...headers };
    if (payload !== undefined) {
      h["Content-Type"] ??= "application/json";
      h["Content-Length"] = Buffer.byteLength(payload);
    }
    if (token) h.Authorization = `Bearer ${token}`;
    return new Promise((resolve, reject) => {
      // A Host of another name is still checked against the stand-in's own
      // certificate.
      const identity = h.Host ? { checkServerIdentity: (_, cert) => checkServerIdentity(new URL(base).hostname, cert) } : {};
      const req = request(url, { method, headers: h, agent, ...identity }, (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => {
          const text = Buffer.concat(chunks).toString("utf8");
          let parsed = text;
          if ((res.headers["content-type"] ?? "").startsWith("application/json")) parsed = JSON.parse(text);
          resolve({ status: res.statusCode, headers: res.headers, body: parsed });
        });
      });
      req.on("error", reject);
      if (payload !== undefined) req.write(payload);
      req.end();
    });
  }
  const control = (method, path, body) => call(method, `//__control${path}`, { body });
  async function login(account = DEMO, headers = {}) {
    const res = await call("POST", "/auth/login", { body: account, headers });
    if (res.status !== 200) throw new Error(`login failed: ${res.status} ${JSON.stringify(res.body)}`);
    return res.body.token;
  }
  // Signs in the seeded demo account: its token and its first project.
  async function signInDemo() {
    const token = await login();
    const [project] = (await call("GET", "/projects", { token })).body;
    return { token, project };
  }
  return { call, control, login, signInDemo };
}

// Registers, for the calling test file, a stand-in signed in as the demo
// account; `take` receives { gw, token, project } once it runs.
export function withDemoGateway(take, settings = {}) {
  let gw;
  before(async () => {
    gw = await startTestGateway(settings);
    take({ gw, ...(await gw.signInDemo()) });
  });
  after(() => gw.close());
}

// Starts the command line (server.js) with the state in `dataDir` and
// $HOME/$XDG_DATA_HOME at `home`; `ready` answers the URL it prints.
export function startCliGateway(tls, args, { dataDir, home }) {
  const child = spawn(process.execPath, [join(ROOT, "server.js"), "--cert", tls.certFile, "--key", tls.keyFile, "--data-dir", dataDir, ...args], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, HOME: home, XDG_DATA_HOME: home },
  });
  let out = "";
  let err = "";
  child.stdout.on("data", (c) => {
    out += c;
  });
  child.stderr.on("data", (c) => {
    err += c;
  });
  const ready = new Promise((resolve, reject) => {
    child.stdout.on("data", () => {
      if (out.includes("\n")) resolve(JSON.parse(out.split("\n")[0]).url);
    });
    child.on("exit", (code) => reject(new Error(`exited ${code}: ${err}`)));
  });
  return { child, ready, stderr: () => err };
}
