// The page's road to the core: named commands with camelCase JSON arguments,
// the events the core pushes ("crawl-job-finished"), and the shell's own
// facilities (open a URL or a path with the system, restart).
//
// Three transports, chosen once at start (select_transport):
// - desktop: the window's script message handler "pellark". A message
//   {command, args} is answered with the envelope {ok, value} or {ok, error};
//   a large answer is held in the window instead ({held: id, size}) and its
//   envelope's text is taken a piece at a time with {answer: id} ({piece,
//   done}), so that other calls are answered between the pieces;
//   the shell's facilities are the commands "shell:open_url" {url},
//   "shell:open_path" {path} and "shell:restart" {}. The window delivers core
//   events as the window event "pellark:core-event" with detail
//   {name, payload}.
// - headless: the host that served this page. POST /invoke/{command} and
//   GET /events (server-sent events, read through fetch so that the token
//   travels in the Authorization header, never in a URL).
// - memory: an in-process double for unit tests (memory_transport).

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type CommandArgs = Record<string, unknown> | Uint8Array;
export type EventHandler = (payload: unknown) => void;

export interface Transport {
  invoke(command: string, args: CommandArgs): Promise<unknown>;
  // Starts delivering core events to `deliver`; returns the stop function.
  subscribe(deliver: (name: string, payload: unknown) => void): () => void;
  open_url(url: string): Promise<void>;
  open_path(path: string): Promise<void>;
  restart(): Promise<void>;
  // The window's own commands ("shell:update_check", …); absent where the
  // host has no window (the headless host).
  shell?(command: string, args: Record<string, unknown>): Promise<unknown>;
}

// The host refused the page's token: the page cannot reach the core at all.
export class BridgeAuthError extends Error {
  constructor() {
    super("The page's access token was refused by the Pellark core.");
    this.name = "BridgeAuthError";
  }
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

function open_envelope(envelope: unknown): unknown {
  if (envelope && typeof envelope === "object" && "ok" in envelope) {
    const e = envelope as Envelope;
    if (e.ok) return e.value;
    throw new Error(typeof e.error === "string" ? e.error : "The command failed");
  }
  throw new Error("The core sent an answer the page does not understand");
}

export function assert_https_url(url: string): void {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error(`Not a valid URL: ${url}`);
  }
  if (parsed.protocol !== "https:") throw new Error("Only https addresses can be opened");
}

// ---------------------------------------------------------------------------
// The access token of the headless host.

const TOKEN_KEY = "pellark-bridge-token";

// Takes "#token=…" out of the address bar (without a navigation or a history
// entry) into this tab's session storage; answers the token in force.
export function take_bridge_token(win: Window = window): string {
  const hash = win.location.hash.replace(/^#/, "");
  const params = new URLSearchParams(hash);
  const given = params.get("token");
  if (given !== null) {
    params.delete("token");
    const rest = params.toString();
    const url = win.location.pathname + win.location.search + (rest ? `#${rest}` : "");
    win.history.replaceState(win.history.state, "", url);
    if (given) win.sessionStorage.setItem(TOKEN_KEY, given);
  }
  return win.sessionStorage.getItem(TOKEN_KEY) ?? "";
}

// A new host address pasted into this tab changes only the fragment when the
// host's port is the same: no new page load. Its token then replaces the one
// in force and the page starts again on it (nothing of the page's state
// belongs to the new host). Answers the function that stops listening.
export function follow_bridge_token(win: Window = window): () => void {
  const listener = () => {
    const before = bridge_token(win);
    if (take_bridge_token(win) !== before) win.location.reload();
  };
  win.addEventListener("hashchange", listener);
  return () => win.removeEventListener("hashchange", listener);
}

// The token in force for this tab ("" when there is none, as in the window).
export function bridge_token(win: Window = window): string {
  return win.sessionStorage.getItem(TOKEN_KEY) ?? "";
}

// ---------------------------------------------------------------------------
// Headless host: HTTP on the origin that served the page.

export interface HeadlessOptions {
  token: string;
  base?: string; // "" = this page's origin
  fetch?: typeof fetch;
  on_auth_failure?: () => void; // default: the page-wide report (on_bridge_auth_failure)
  retry_ms?: number; // first wait before the event stream reconnects
}

// Splits server-sent event text into events; keeps an unfinished tail.
export function parse_sse(buffer: string): { events: { name: string; data: string }[]; rest: string } {
  const events: { name: string; data: string }[] = [];
  const normalised = buffer.replace(/\r\n?/g, "\n");
  const blocks = normalised.split("\n\n");
  const rest = blocks.pop() ?? "";
  for (const block of blocks) {
    let name = "message";
    const data: string[] = [];
    for (const line of block.split("\n")) {
      if (line === "" || line.startsWith(":")) continue;
      const colon = line.indexOf(":");
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? "" : line.slice(colon + 1);
      if (value.startsWith(" ")) value = value.slice(1);
      if (field === "event") name = value;
      else if (field === "data") data.push(value);
    }
    if (data.length) events.push({ name, data: data.join("\n") });
  }
  return { events, rest };
}

export function headless_transport(options: HeadlessOptions): Transport {
  const base = options.base ?? "";
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const auth = { Authorization: `Bearer ${options.token}` };
  const refused = () => {
    (options.on_auth_failure ?? report_auth_failure)();
    return new BridgeAuthError();
  };

  return {
    async invoke(command, args) {
      const bytes = args instanceof Uint8Array;
      let response: Response;
      try {
        response = await doFetch(`${base}/invoke/${encodeURIComponent(command)}`, {
          method: "POST",
          headers: { ...auth, "Content-Type": bytes ? "application/octet-stream" : "application/json" },
          body: bytes ? (args as Uint8Array<ArrayBuffer>) : JSON.stringify(args ?? {}),
          cache: "no-store",
        });
      } catch {
        throw new Error("The Pellark core is not reachable. Is it still running?");
      }
      if (response.status === 401) throw refused();
      let envelope: unknown;
      try {
        envelope = await response.json();
      } catch {
        throw new Error(`The Pellark core answered HTTP ${response.status}`);
      }
      return open_envelope(envelope);
    },

    subscribe(deliver) {
      let stopped = false;
      let controller: AbortController | null = null;
      let wait = options.retry_ms ?? 1000;
      const run = async () => {
        while (!stopped) {
          controller = new AbortController();
          try {
            const response = await doFetch(`${base}/events`, {
              headers: auth,
              cache: "no-store",
              signal: controller.signal,
            });
            if (response.status === 401) {
              refused();
              return;
            }
            if (response.ok && response.body) {
              wait = options.retry_ms ?? 1000;
              const reader = response.body.getReader();
              const decoder = new TextDecoder();
              let buffer = "";
              for (;;) {
                const { done, value } = await reader.read();
                if (done) break;
                buffer += decoder.decode(value, { stream: true });
                const parsed = parse_sse(buffer);
                buffer = parsed.rest;
                for (const event of parsed.events) {
                  let payload: unknown = event.data;
                  try {
                    payload = JSON.parse(event.data);
                  } catch {
                    // not JSON: delivered as text
                  }
                  deliver(event.name, payload);
                }
              }
            }
          } catch {
            // connection lost or aborted: retried below unless stopped
          }
          if (stopped) return;
          await new Promise((resolve) => setTimeout(resolve, wait));
          wait = Math.min(wait * 2, 10_000);
        }
      };
      void run();
      return () => {
        stopped = true;
        controller?.abort();
      };
    },

    async open_url(url) {
      assert_https_url(url);
      window.open(url, "_blank", "noopener,noreferrer");
    },
    async open_path() {
      throw new Error("Opening files and folders is only available in the desktop app");
    },
    async restart() {
      window.location.reload();
    },
  };
}

// ---------------------------------------------------------------------------
// Desktop window: the script message handler.

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

function desktop_handler(win: Window): MessageHandler | null {
  const webkit = (win as unknown as { webkit?: { messageHandlers?: Record<string, MessageHandler> } }).webkit;
  return webkit?.messageHandlers?.pellark ?? null;
}

// A large answer the window holds: its envelope's text, taken a piece at a
// time, read as JSON.
async function take_held(handler: MessageHandler, id: number): Promise<unknown> {
  const pieces: string[] = [];
  for (;;) {
    const next = (await handler.postMessage({ answer: id })) as { piece?: unknown; done?: unknown } | null;
    if (!next || typeof next.piece !== "string") throw new Error("The core sent an answer the page does not understand");
    pieces.push(next.piece);
    if (next.done === true) break;
  }
  try {
    return JSON.parse(pieces.join(""));
  } catch {
    throw new Error("The core sent an answer the page does not understand");
  }
}

const held_id = (reply: unknown): number | null => {
  if (!reply || typeof reply !== "object" || "ok" in reply) return null;
  const id = (reply as { held?: unknown }).held;
  return typeof id === "number" ? id : null;
};

export function desktop_transport(handler: MessageHandler, win: Window = window): Transport {
  const call = async (command: string, args: unknown) => {
    const reply = await handler.postMessage({ command, args });
    const held = held_id(reply);
    return open_envelope(held === null ? reply : await take_held(handler, held));
  };
  return {
    invoke: (command, args) => call(command, args instanceof Uint8Array ? Array.from(args) : (args ?? {})),
    subscribe(deliver) {
      const listener = (event: Event) => {
        const detail = (event as CustomEvent<{ name: string; payload: unknown }>).detail;
        if (detail && typeof detail.name === "string") deliver(detail.name, detail.payload);
      };
      win.addEventListener("pellark:core-event", listener);
      return () => win.removeEventListener("pellark:core-event", listener);
    },
    async open_url(url) {
      assert_https_url(url);
      await call("shell:open_url", { url });
    },
    async open_path(path) {
      await call("shell:open_path", { path });
    },
    async restart() {
      await call("shell:restart", {});
    },
    shell: (command, args) => call(command, args),
  };
}

// ---------------------------------------------------------------------------
// In-memory double for unit tests.

export type CommandHandler = (args: CommandArgs) => unknown | Promise<unknown>;

export interface MemoryTransport extends Transport {
  // Every call so far, in order.
  calls: { command: string; args: CommandArgs }[];
  opened: string[];
  emit(name: string, payload: unknown): void;
}

// Commands without a handler reject with "Unknown command: {name}"; a
// handler that throws rejects with its message.
export function memory_transport(handlers: Record<string, CommandHandler> = {}): MemoryTransport {
  const listeners = new Set<(name: string, payload: unknown) => void>();
  const transport: MemoryTransport = {
    calls: [],
    opened: [],
    async invoke(command, args) {
      transport.calls.push({ command, args });
      const handler = handlers[command];
      if (!handler) throw new Error(`Unknown command: ${command}`);
      // JSON both ways, as over the real bridge.
      return JSON.parse(JSON.stringify((await handler(args)) ?? null));
    },
    subscribe(deliver) {
      listeners.add(deliver);
      return () => listeners.delete(deliver);
    },
    emit(name, payload) {
      for (const deliver of [...listeners]) deliver(name, payload);
    },
    async open_url(url) {
      assert_https_url(url);
      transport.opened.push(url);
    },
    async open_path(path) {
      transport.opened.push(path);
    },
    async restart() {},
    shell: (command, args) => transport.invoke(command, args),
  };
  return transport;
}

// ---------------------------------------------------------------------------
// The module's one transport and the functions the views call.

let transport: Transport | null = null;
let stop_events: (() => void) | null = null;
const handlers = new Map<string, Set<EventHandler>>();
const auth_listeners = new Set<() => void>();
let auth_failed = false;

function dispatch(name: string, payload: unknown) {
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`Listener of ${name} failed`, error);
    }
  }
}

function report_auth_failure() {
  if (auth_failed) return;
  auth_failed = true;
  for (const listener of [...auth_listeners]) listener();
}

// Installs `next` (null: none) as the transport; listeners stay registered.
export function set_transport(next: Transport | null): void {
  stop_events?.();
  stop_events = null;
  auth_failed = false;
  transport = next;
  if (transport && handlers.size) stop_events = transport.subscribe(dispatch);
}

// Picks the desktop window's handler when there is one, else the headless
// host with the token from the address (take_bridge_token).
export function select_transport(win: Window = window): Transport {
  const handler = desktop_handler(win);
  const chosen = handler ? desktop_transport(handler, win) : headless_transport({ token: take_bridge_token(win) });
  set_transport(chosen);
  return chosen;
}

function current(): Transport {
  if (!transport) throw new Error("The page is not connected to the Pellark core");
  return transport;
}

// Sends a command; resolves with its value or rejects with its error text.
export async function invoke_command<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  return (await current().invoke(name, args)) as T;
}

// Calls `handler` with each core event `name`; returns the unlisten function.
export function listen_event(name: string, handler: EventHandler): () => void {
  const first = handlers.size === 0;
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  set.add(handler);
  if (first && transport && !stop_events) stop_events = transport.subscribe(dispatch);
  return () => {
    set!.delete(handler);
    if (set!.size === 0) handlers.delete(name);
    if (handlers.size === 0) {
      stop_events?.();
      stop_events = null;
    }
  };
}

// Called once when the host refuses the page's token; returns the unlisten.
export function on_bridge_auth_failure(listener: () => void): () => void {
  auth_listeners.add(listener);
  if (auth_failed) listener();
  return () => auth_listeners.delete(listener);
}

export function bridge_auth_failed(): boolean {
  return auth_failed;
}

// Opens an https URL with the system (a new browser tab in the headless page).
export function open_url(url: string): Promise<void> {
  try {
    assert_https_url(url);
  } catch (error) {
    return Promise.reject(error);
  }
  return current().open_url(url);
}

// Opens a path of the page's own origin in a new tab: the headless host's
// forwarded gateway pages, which a browser reaches through the host.
export function open_own_page(path: string, win: Window = window): void {
  if (!path.startsWith("/") || path.startsWith("//") || path.includes("\\")) throw new Error(`Not a path of this page: ${path}`);
  win.open(path, "_blank", "noopener,noreferrer");
}

export function open_path(path: string): Promise<void> {
  return current().open_path(path);
}

// What invoke_shell fails with in a host without a window (the headless
// host): a known state of that host, not a fault.
export class NoWindowError extends Error {
  constructor() {
    super("This host has no window to update.");
    this.name = "NoWindowError";
  }
}

// Calls one of the window's own commands; fails plainly in a host without
// a window.
export async function invoke_shell<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const chosen = current();
  if (!chosen.shell) throw new NoWindowError();
  return (await chosen.shell(command, args)) as T;
}

export function restart_app(): Promise<void> {
  return current().restart();
}
