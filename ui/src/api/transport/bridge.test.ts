import { describe, expect, it, vi } from "vitest";
import {
  BridgeAuthError,
  desktop_transport,
  follow_bridge_token,
  headless_transport,
  invoke_command,
  listen_event,
  memory_transport,
  open_url,
  parse_sse,
  select_transport,
  set_transport,
  take_bridge_token,
} from "./bridge";

type Call = { url: string; init: RequestInit };

// A fetch double answering each request with the next queued Response.
function fake_fetch(...answers: (Response | Error | ((call: Call) => Response))[]) {
  const calls: Call[] = [];
  const fn = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const call = { url: String(input), init };
    calls.push(call);
    const next = answers.shift();
    if (!next) return new Promise<Response>(() => {}); // hangs, as an open stream would
    if (next instanceof Error) throw next;
    return typeof next === "function" ? next(call) : next;
  });
  return { fetch: fn as unknown as typeof fetch, calls };
}

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

function stream(...chunks: string[]) {
  const encoder = new TextEncoder();
  return new Response(
    new ReadableStream({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(encoder.encode(chunk));
        controller.close();
      },
    }),
    { headers: { "Content-Type": "text/event-stream" } },
  );
}

describe("headless transport", () => {
  it("posts camelCase JSON with the bearer token and answers the value or the error text", async () => {
    const { fetch, calls } = fake_fetch(json({ ok: true, value: [{ id: 1 }] }), json({ ok: false, error: "No crawl job exists for this project" }));
    const t = headless_transport({ token: "tok", fetch });
    await expect(t.invoke("list_crawls", { projectId: "p 1" })).resolves.toEqual([{ id: 1 }]);
    await expect(t.invoke("get_crawl_job", { projectId: "p" })).rejects.toThrow("No crawl job exists for this project");
    expect(calls[0].url).toBe("/invoke/list_crawls");
    expect(calls[0].init.method).toBe("POST");
    expect(calls[0].init.headers).toMatchObject({ Authorization: "Bearer tok", "Content-Type": "application/json" });
    expect(calls[0].init.body).toBe('{"projectId":"p 1"}');
  });

  it("sends bytes as octet-stream", async () => {
    const { fetch, calls } = fake_fetch(json({ ok: true, value: null }));
    await headless_transport({ token: "t", fetch }).invoke("save_export_file", new Uint8Array([1, 2]));
    expect(calls[0].init.headers).toMatchObject({ "Content-Type": "application/octet-stream" });
    expect(calls[0].init.body).toEqual(new Uint8Array([1, 2]));
  });

  it("turns a refused token, a lost connection and a non-JSON answer into clear errors", async () => {
    const refused = vi.fn();
    const { fetch } = fake_fetch(
      json({ ok: false, error: "Unauthorized" }, 401),
      new TypeError("Failed to fetch"),
      new Response("Bad gateway", { status: 502 }),
    );
    const t = headless_transport({ token: "bad", fetch, on_auth_failure: refused });
    await expect(t.invoke("list_crawls", {})).rejects.toBeInstanceOf(BridgeAuthError);
    expect(refused).toHaveBeenCalledTimes(1);
    await expect(t.invoke("list_crawls", {})).rejects.toThrow("The Pellark core is not reachable. Is it still running?");
    await expect(t.invoke("list_crawls", {})).rejects.toThrow("The Pellark core answered HTTP 502");
  });

  it("reads events from the stream with the token in a header and reconnects when it ends", async () => {
    const { fetch, calls } = fake_fetch(
      stream(": connected\n\n", 'event: crawl-job-finished\ndata: {"projectId":"p",', '"crawlId":7}\n\n'),
      stream('event: crawl-job-finished\r\ndata: {"projectId":"q"}\r\n\r\n'),
    );
    const seen: [string, unknown][] = [];
    const stop = headless_transport({ token: "tok", fetch, retry_ms: 1 }).subscribe((name, payload) => seen.push([name, payload]));
    await vi.waitFor(() => expect(seen).toHaveLength(2));
    stop();
    expect(seen).toEqual([
      ["crawl-job-finished", { projectId: "p", crawlId: 7 }],
      ["crawl-job-finished", { projectId: "q" }],
    ]);
    expect(calls[0].url).toBe("/events");
    expect(calls[0].init.headers).toMatchObject({ Authorization: "Bearer tok" });
  });

  it("stops the event stream for good when the token is refused", async () => {
    const refused = vi.fn();
    const { fetch, calls } = fake_fetch(new Response("", { status: 401 }));
    headless_transport({ token: "bad", fetch, retry_ms: 1, on_auth_failure: refused }).subscribe(() => {});
    await vi.waitFor(() => expect(refused).toHaveBeenCalledTimes(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(calls).toHaveLength(1);
  });
});

describe("desktop transport", () => {
  // A window holding each envelope's text as it holds a large answer: taken
  // in pieces of `size` characters, the calls between them answered at once.
  function holding_window(size: number, envelope: (message: Record<string, unknown>) => string) {
    const held = new Map<number, { text: string; at: number }>();
    const messages: Record<string, unknown>[] = [];
    const postMessage = vi.fn(async (message: Record<string, unknown>) => {
      messages.push(message);
      if ("answer" in message) {
        const answer = held.get(message.answer as number);
        if (!answer) throw new Error("The answer is no longer held");
        const piece = answer.text.slice(answer.at, answer.at + size);
        answer.at += size;
        const done = answer.at >= answer.text.length;
        if (done) held.delete(message.answer as number);
        return { piece, done };
      }
      if (message.command === "now") return { ok: true, value: "now" };
      const id = held.size + 1;
      held.set(id, { text: envelope(message), at: 0 });
      return { held: id, size: 0 };
    });
    return { handler: { postMessage }, messages, held };
  }

  it("takes a held answer piece by piece, other calls answered between the pieces", async () => {
    const value = { title: "Caf\u00e9 \u201cquoted\u201d \ud83d\ude00", list: Array.from({ length: 50 }, (_, i) => i) };
    const win = holding_window(7, () => JSON.stringify({ ok: true, value }));
    const transport = desktop_transport(win.handler);
    const [big, now] = await Promise.all([transport.invoke("list_local_lighthouse_history", { projectId: "p" }), transport.invoke("now", {})]);
    expect(big).toEqual(value);
    expect(now).toBe("now");
    const pulls = win.messages.filter((m) => "answer" in m).length;
    expect(pulls).toBeGreaterThan(10);
    // The "now" call went out while the big answer was still being taken.
    const now_at = win.messages.findIndex((m) => m.command === "now");
    expect(win.messages.slice(now_at).some((m) => "answer" in m)).toBe(true);
    expect(win.held.size).toBe(0);
  });

  it("rejects with the error of a held envelope, and with a plain text when the pieces do not read as JSON", async () => {
    const failed = desktop_transport(holding_window(3, () => JSON.stringify({ ok: false, error: "No such crawl" })).handler);
    await expect(failed.invoke("load_crawl", { crawlId: 1 })).rejects.toThrow("No such crawl");
    const cut = desktop_transport(holding_window(3, () => '{"ok":true,"value":[1,').handler);
    await expect(cut.invoke("load_crawl", { crawlId: 1 })).rejects.toThrow("The core sent an answer the page does not understand");
  });
});

describe("parse_sse", () => {
  it.each([
    ["one event", "event: a\ndata: 1\n\n", [{ name: "a", data: "1" }], ""],
    ["CRLF lines", "event: a\r\ndata: 1\r\n\r\n", [{ name: "a", data: "1" }], ""],
    ["no event name", "data: x\n\n", [{ name: "message", data: "x" }], ""],
    ["joined data lines", "data: a\ndata: b\n\n", [{ name: "message", data: "a\nb" }], ""],
    ["comments only", ": keep-alive\n\n", [], ""],
    ["an unfinished tail", "event: a\ndata: 1\n\nevent: b\nda", [{ name: "a", data: "1" }], "event: b\nda"],
  ])("%s", (_, input, events, rest) => {
    expect(parse_sse(input)).toEqual({ events, rest });
  });
});

describe("token from the address", () => {
  it("moves the fragment's token into session storage and out of the address bar", () => {
    history.replaceState(null, "", "/?tab=1#token=abc%2Fdef&view=x");
    expect(take_bridge_token()).toBe("abc/def");
    expect(location.href).not.toContain("abc");
    expect(location.search).toBe("?tab=1");
    expect(location.hash).toBe("#view=x");
    expect(sessionStorage.getItem("pellark-bridge-token")).toBe("abc/def");

    history.replaceState(null, "", "/");
    expect(take_bridge_token()).toBe("abc/def"); // a reload keeps the tab's token
  });

  it("takes a new host address pasted into the same tab and starts again on its token", () => {
    history.replaceState(null, "", "/#token=old");
    take_bridge_token();
    // A window whose reload is seen; everything else is this one's.
    const reload = vi.fn();
    const events = new EventTarget();
    const win = {
      location: {
        get hash() {
          return location.hash;
        },
        get pathname() {
          return location.pathname;
        },
        get search() {
          return location.search;
        },
        reload,
      },
      history,
      sessionStorage,
      addEventListener: events.addEventListener.bind(events),
      removeEventListener: events.removeEventListener.bind(events),
    } as unknown as Window;
    const stop = follow_bridge_token(win);
    history.replaceState(null, "", "/#token=new");
    events.dispatchEvent(new Event("hashchange"));
    expect(sessionStorage.getItem("pellark-bridge-token")).toBe("new");
    expect(location.hash).toBe("");
    expect(reload).toHaveBeenCalledTimes(1);
    // The same address again, or another fragment, changes nothing.
    history.replaceState(null, "", "/#token=new");
    events.dispatchEvent(new Event("hashchange"));
    history.replaceState(null, "", "/#view=x");
    events.dispatchEvent(new Event("hashchange"));
    expect(reload).toHaveBeenCalledTimes(1);
    stop();
    history.replaceState(null, "", "/#token=third");
    events.dispatchEvent(new Event("hashchange"));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("answers no token when none was ever given", () => {
    history.replaceState(null, "", "/");
    expect(take_bridge_token()).toBe("");
  });
});

describe("module functions", () => {
  it("route commands and events through the installed transport", async () => {
    const memory = memory_transport({ list_crawls: (args) => [{ projectId: (args as { projectId: string }).projectId }] });
    const seen: unknown[] = [];
    const unlisten = listen_event("crawl-job-finished", (p) => seen.push(p));
    set_transport(memory); // listeners registered before the transport still hear events
    await expect(invoke_command("list_crawls", { projectId: "p" })).resolves.toEqual([{ projectId: "p" }]);
    await expect(invoke_command("nope")).rejects.toThrow("Unknown command: nope");
    memory.emit("crawl-job-finished", { crawlId: 1 });
    memory.emit("other-event", {});
    unlisten();
    memory.emit("crawl-job-finished", { crawlId: 2 });
    expect(seen).toEqual([{ crawlId: 1 }]);
  });

  it("opens https URLs only", async () => {
    const memory = memory_transport();
    set_transport(memory);
    await open_url("https://example.test/page");
    for (const refused of ["http://example.test/", "mailto:a@example.test", "file:///etc/passwd", "javascript:alert(1)", "nonsense"]) {
      await expect(open_url(refused), refused).rejects.toThrow();
    }
    expect(memory.opened).toEqual(["https://example.test/page"]);
  });

  it("prefers the desktop window's message handler", async () => {
    const postMessage = vi.fn(async (message: unknown) => ({ ok: true, value: message }));
    (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { pellark: { postMessage } } };
    try {
      select_transport();
      await expect(invoke_command("list_crawls", { projectId: "p" })).resolves.toEqual({
        command: "list_crawls",
        args: { projectId: "p" },
      });
      await open_url("https://example.test/");
      expect(postMessage).toHaveBeenLastCalledWith({ command: "shell:open_url", args: { url: "https://example.test/" } });
      const seen: unknown[] = [];
      const unlisten = listen_event("crawl-job-finished", (p) => seen.push(p));
      window.dispatchEvent(new CustomEvent("pellark:core-event", { detail: { name: "crawl-job-finished", payload: 5 } }));
      unlisten();
      expect(seen).toEqual([5]);
    } finally {
      delete (window as unknown as { webkit?: unknown }).webkit;
    }
  });
});
