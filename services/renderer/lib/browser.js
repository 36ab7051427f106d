// One Chromium kept warm for every request, launched again when it dies, and
// a limit on how many pages work at the same time (the rest wait in a queue).
// Chromium sends every request through the service's outbound proxy
// (./outbound_proxy), which refuses private destinations at connect time.
'use strict';

const { chromium } = require('playwright-core');
const { ServiceError } = require('./errors');
const { startOutboundProxy } = require('./outbound_proxy');

const LAUNCH_TIME_LIMIT_MS = 30000;

function chromiumArgs(proxy) {
  return [
    ...proxy.chromiumArgs(),
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-dev-shm-usage',
  ];
}

class BrowserKeeper {
  constructor({ executablePath }) {
    this.executablePath = executablePath;
    this.browser = null;
    this.launching = null;
    this.closed = false;
    this.proxy = null;
    // Loopback ports of this process the browser must never reach, even
    // while private destinations are allowed (the service's own port).
    this.protectedPorts = [];
  }

  // Keeps the browser away from `port` on this machine whatever the
  // environment says.
  protectPort(port) {
    this.protectedPorts.push(port);
    if (this.proxy) this.proxy.protect(port);
  }

  // The outbound proxy, started with the first launch and kept for later
  // ones.
  async outboundProxy() {
    if (!this.proxy) {
      const proxy = await startOutboundProxy({
        onRefused: (target, reason) => process.stderr.write(`renderer: refused ${target}: ${reason}\n`),
      });
      for (const port of this.protectedPorts) proxy.protect(port);
      if (this.closed) {
        await proxy.close();
        throw new ServiceError(503, 'Renderer is shutting down');
      }
      this.proxy = proxy;
    }
    return this.proxy;
  }

  // The running browser, launching one when there is none (one launch at a
  // time; callers during a launch share it).
  async get() {
    if (this.closed) throw new ServiceError(503, 'Renderer is shutting down');
    if (this.browser && this.browser.isConnected()) return this.browser;
    if (!this.launching) {
      this.launching = this.launch().finally(() => {
        this.launching = null;
      });
    }
    return this.launching;
  }

  async launch() {
    let browser;
    const proxy = await this.outboundProxy();
    try {
      browser = await chromium.launch({
        executablePath: this.executablePath,
        headless: true,
        // The sandbox cannot run as root; everyone else keeps it.
        chromiumSandbox: typeof process.getuid === 'function' && process.getuid() !== 0,
        args: chromiumArgs(proxy),
        timeout: LAUNCH_TIME_LIMIT_MS,
        handleSIGINT: false,
        handleSIGTERM: false,
        handleSIGHUP: false,
      });
    } catch (error) {
      throw new ServiceError(503, `Chromium cannot start: ${firstLine(error.message)}`);
    }
    browser.on('disconnected', () => {
      if (this.browser === browser) this.browser = null;
    });
    if (this.closed) {
      await browser.close().catch(() => {});
      throw new ServiceError(503, 'Renderer is shutting down');
    }
    this.browser = browser;
    return browser;
  }

  // A fresh context of the running browser; it must be closed by the caller.
  async newContext(options) {
    const browser = await this.get();
    try {
      return await browser.newContext(options);
    } catch (error) {
      // The browser died between the check and the call: one more try on a
      // new one.
      if (browser.isConnected()) throw error;
      return (await this.get()).newContext(options);
    }
  }

  async close() {
    this.closed = true;
    const browser = this.browser || (this.launching && (await this.launching.catch(() => null)));
    this.browser = null;
    if (browser) await browser.close().catch(() => {});
    if (this.proxy) await this.proxy.close();
  }
}

function firstLine(text) {
  return String(text || '').split('\n')[0];
}

module.exports = { BrowserKeeper, firstLine };
