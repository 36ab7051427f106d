// Starting the stand-in: an HTTPS server on a loopback address serving the
// gateway handler. Used by the command line (../server.js) and by tests.

import { readFileSync } from "node:fs";
import { createServer } from "node:https";
import { isIP } from "node:net";
import { fileURLToPath } from "node:url";
import { createGateway, gatewayHosts } from "./app.js";
import { Store } from "./store.js";

export const DEFAULT_SEED = fileURLToPath(new URL("../seed.json", import.meta.url));

export function isLoopback(host) {
  if (host === "localhost") return true;
  if (isIP(host) === 4) return host.startsWith("127.");
  return host === "::1";
}

// options: host, port (0: any free port), cert and key (PEM texts), seed (an
// object; default seed.json), dataDir (the folder of the stored state; none:
// the state lives in memory only), control (test-control routes), and any
// gateway setting (googleConnectDelayMs, allowedOrigins, ...).
export async function startGateway({ host = "127.0.0.1", port = 18443, cert, key, seed, dataDir = null, ...settings }) {
  if (!isLoopback(host)) throw new Error(`The gateway stand-in binds loopback addresses only, not ${host}`);
  const seedObject = seed ?? JSON.parse(readFileSync(DEFAULT_SEED, "utf8"));
  const store = Store.open(dataDir);
  let gw;
  let server;
  try {
    gw = await createGateway(seedObject, { ...settings, store });
    server = createServer({ cert, key, minVersion: "TLSv1.2" }, gw.handle);
    server.keepAliveTimeout = 5000;
    await new Promise((resolve, reject) => {
      const failed = (err) => reject(err.code === "EADDRINUSE" ? new Error(`port ${port} on ${host} is already in use`) : err);
      server.once("error", failed);
      server.listen(port, host, () => {
        server.off("error", failed);
        resolve();
      });
    });
  } catch (err) {
    store.close();
    throw err;
  }
  const bound = server.address().port;
  const hostPart = host.includes(":") ? `[${host}]` : host;
  const url = `https://${hostPart}:${bound}`;
  if (!settings.publicOrigin) gw.config.publicOrigin = url;
  gw.config.hosts = gatewayHosts(host, bound, gw.config.publicOrigin);
  return {
    url,
    port: bound,
    gateway: gw,
    close: () =>
      new Promise((resolve) => {
        server.close(() => {
          store.close();
          resolve();
        });
        server.closeAllConnections();
      }),
  };
}
