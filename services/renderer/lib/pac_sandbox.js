// Evaluates one proxy auto-configuration script: the entry point of a child
// process that lib/pac.js starts for each evaluation.
//
// The script is outside input, so it runs behind three walls:
//   1. A bare vm context in which every object, the PAC helpers included, is
//      created from source inside the context. Nothing of this process's own
//      realm is handed in: only texts and numbers cross, both ways. Strings
//      never become code in the context, and import() is answered with an
//      error made inside the context.
//   2. This process runs with code generation from strings disallowed, so an
//      object of the outer realm, if one were ever reached, cannot compile
//      code either.
//   3. Node's permission model: no file reads beyond this file, no writes, no
//      child processes, no worker threads. The environment is empty.
//
// Protocol (one JSON text per line): standard input brings the job
// {script, url, host, myIp, now} and later the answers to name look-ups
// {answers: {name: address}}; standard output carries {dns: [names]} when the
// script asked for names not answered yet, else {result} or {error}. The
// script is run again from scratch, in a fresh context, with every answer
// known so far: FindProxyForURL is a pure function of the URL, the host and
// the answers, so the last run's result is the script's result.
//
// This file must require nothing but Node's own modules: the permission
// model lets it read no other file.
"use strict";

const vm = require("node:vm");

const MAX_RUNS = 8;
const MAX_NAMES_PER_RUN = 32;
const MAX_NAME_CHARS = 253;
const RUN_TIME_LIMIT_MS = 5000;

// Runs inside the context: its source is compiled there, so the functions it
// makes belong to the context. Defines the PAC helpers as globals and answers
// the functions the harness calls with texts only.
/* eslint-disable no-undef */
function pacPrelude(myIp, now, answersJson, maxNames, maxNameChars) {
  "use strict";
  const answers = JSON.parse(answersJson);
  const asked = [];
  const own = Object.prototype.hasOwnProperty;
  const stringify = JSON.stringify;
  const toText = String;

  const isIpv4 = (text) => {
    const parts = toText(text).split(".");
    return parts.length === 4 && parts.every((p) => /^\d{1,3}$/.test(p) && Number(p) <= 255);
  };
  const ipv4ToNumber = (text) =>
    toText(text)
      .split(".")
      .reduce((n, part) => n * 256 + Number(part), 0);

  // "" for a name that does not resolve, and for one whose answer is not
  // known yet (the harness asks for it and runs the script again).
  const lookup = (name) => {
    name = toText(name);
    if (isIpv4(name)) return name;
    if (own.call(answers, name)) return toText(answers[name]);
    if (name.length <= maxNameChars && asked.length < maxNames && asked.indexOf(name) < 0) asked.push(name);
    return "";
  };

  const DAYS = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"];
  const MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"];
  const clock = () => new Date(now);

  // A trailing "GMT" argument selects UTC; otherwise local time.
  const splitGmt = (args) => {
    const list = Array.from(args);
    const gmt = list.length > 0 && toText(list[list.length - 1]).toUpperCase() === "GMT";
    if (gmt) list.pop();
    return { list, gmt };
  };
  const inCircularRange = (value, low, high) => (low <= high ? value >= low && value <= high : value >= low || value <= high);

  const helpers = {
    isPlainHostName(h) {
      return toText(h).indexOf(".") === -1;
    },
    dnsDomainIs(h, domain) {
      h = toText(h);
      domain = toText(domain);
      return h.length >= domain.length && h.substring(h.length - domain.length) === domain;
    },
    localHostOrDomainIs(h, hostdom) {
      h = toText(h);
      hostdom = toText(hostdom);
      if (h === hostdom) return true;
      return h.indexOf(".") === -1 && hostdom.split(".")[0] === h;
    },
    isResolvable(h) {
      return lookup(h) !== "";
    },
    dnsResolve(h) {
      const answer = lookup(h);
      return answer === "" ? null : answer;
    },
    myIpAddress() {
      return myIp;
    },
    isInNet(h, pattern, mask) {
      const address = isIpv4(h) ? toText(h) : lookup(h);
      if (!isIpv4(address) || !isIpv4(pattern) || !isIpv4(mask)) return false;
      const m = ipv4ToNumber(mask);
      // Unsigned AND through 32-bit pieces: the numbers exceed 2^31.
      return (ipv4ToNumber(address) & m) >>> 0 === (ipv4ToNumber(pattern) & m) >>> 0;
    },
    convert_addr(ipchars) {
      return ipv4ToNumber(ipchars) >>> 0;
    },
    dnsDomainLevels(h) {
      return toText(h).split(".").length - 1;
    },
    // Shell expression: * any run of characters, ? one character, the rest
    // literal; the whole text must match.
    shExpMatch(text, pattern) {
      const source = toText(pattern)
        .split("")
        .map((c) => (c === "*" ? ".*" : c === "?" ? "." : c.replace(/[.+^${}()|[\]\\/]/g, "\\$&")))
        .join("");
      return new RegExp(`^${source}$`).test(toText(text));
    },
    weekdayRange(...args) {
      const { list, gmt } = splitGmt(args);
      const d = clock();
      const today = gmt ? d.getUTCDay() : d.getDay();
      const first = DAYS.indexOf(toText(list[0]).toUpperCase());
      if (first < 0) return false;
      if (list.length < 2) return today === first;
      const last = DAYS.indexOf(toText(list[1]).toUpperCase());
      if (last < 0) return false;
      return inCircularRange(today, first, last);
    },
    dateRange(...args) {
      const { list, gmt } = splitGmt(args);
      const d = clock();
      const date = gmt ? d.getUTCDate() : d.getDate();
      const month = gmt ? d.getUTCMonth() : d.getMonth();
      const year = gmt ? d.getUTCFullYear() : d.getFullYear();
      // Each argument is a day (1-31), a month name or a four-digit year.
      const kind = (v) => {
        if (typeof v === "string" && MONTHS.includes(v.toUpperCase())) return ["month", MONTHS.indexOf(v.toUpperCase())];
        const n = Number(v);
        if (Number.isInteger(n) && n > 31) return ["year", n];
        if (Number.isInteger(n) && n >= 1) return ["day", n];
        return ["bad", 0];
      };
      const parts = list.map(kind);
      if (parts.some(([k]) => k === "bad") || parts.length === 0) return false;
      if (parts.length === 1) {
        const [k, v] = parts[0];
        return k === "day" ? date === v : k === "month" ? month === v : year === v;
      }
      // Two halves of equal shape: (day|month|year), (day month), (month
      // year), (day month year).
      if (parts.length % 2 !== 0) return false;
      const half = parts.length / 2;
      const key = (ps) => {
        let d2 = 1;
        let m = 0;
        let y = 0;
        for (const [k, v] of ps) {
          if (k === "day") d2 = v;
          else if (k === "month") m = v;
          else y = v;
        }
        return { d: d2, m, y };
      };
      const shape = parts
        .slice(0, half)
        .map(([k]) => k)
        .join();
      if (
        shape !==
        parts
          .slice(half)
          .map(([k]) => k)
          .join()
      )
        return false;
      const lo = key(parts.slice(0, half));
      const hi = key(parts.slice(half));
      const hasYear = shape.includes("year");
      const hasMonth = shape.includes("month");
      const hasDay = shape.includes("day");
      const value = (x) => (hasYear ? x.y * 10000 : 0) + (hasMonth ? x.m * 100 : 0) + (hasDay ? x.d : 0);
      const current = value({ d: date, m: month, y: year });
      return hasYear ? current >= value(lo) && current <= value(hi) : inCircularRange(current, value(lo), value(hi));
    },
    timeRange(...args) {
      const { list, gmt } = splitGmt(args);
      const d = clock();
      const h = gmt ? d.getUTCHours() : d.getHours();
      const m = gmt ? d.getUTCMinutes() : d.getMinutes();
      const s = gmt ? d.getUTCSeconds() : d.getSeconds();
      const n = list.map(Number);
      if (n.some((v) => !Number.isInteger(v))) return false;
      if (n.length === 1) return h === n[0];
      if (n.length === 2) return inCircularRange(h, n[0], n[1]);
      if (n.length === 4) return inCircularRange(h * 60 + m, n[0] * 60 + n[1], n[2] * 60 + n[3]);
      if (n.length === 6) return inCircularRange(h * 3600 + m * 60 + s, n[0] * 3600 + n[1] * 60 + n[2], n[3] * 3600 + n[4] * 60 + n[5]);
      return false;
    },
    alert() {},
  };
  for (const name of Object.keys(helpers)) globalThis[name] = helpers[name];

  // A failure's text, read here so that only a text leaves the context.
  const describe = (error) => {
    try {
      if (error !== null && typeof error === "object" && typeof error.message === "string") return toText(error.message);
      return toText(error);
    } catch {
      return "the script threw a value that cannot be shown";
    }
  };
  const importRefusal = () => new Error("import() is not available in PAC scripts");

  const finish = (url, host) => {
    let out;
    try {
      const find = globalThis.FindProxyForURL;
      if (typeof find !== "function") out = { error: "The script defines no FindProxyForURL function" };
      else {
        const result = find(url, host);
        out = typeof result === "string" ? { result } : { error: "FindProxyForURL returned no text" };
      }
    } catch (error) {
      out = { error: describe(error) };
    }
    if (asked.length > 0) out = { dns: asked.slice() };
    try {
      const text = stringify(out);
      return typeof text === "string" ? text : '{"error":"FindProxyForURL gave no usable answer"}';
    } catch {
      return '{"error":"FindProxyForURL gave no usable answer"}';
    }
  };
  const failed = (error) => {
    const text = describe(error);
    return typeof text === "string" ? text : "the script failed";
  };
  return { finish, failed, importRefusal };
}
/* eslint-enable no-undef */

// One run in a fresh context; answers the JSON text of {dns}, {result} or
// {error}.
function runOnce(job, answers) {
  const context = vm.createContext(Object.create(null), {
    name: "proxy.pac",
    codeGeneration: { strings: false, wasm: false },
    microtaskMode: "afterEvaluate",
  });
  const prelude = vm.runInContext(`(${pacPrelude.toString()})`, context, { timeout: RUN_TIME_LIMIT_MS });
  const inner = prelude(String(job.myIp), Number(job.now), JSON.stringify(answers), MAX_NAMES_PER_RUN, MAX_NAME_CHARS);
  // Plain property reads of our own object; the script has not run yet.
  const { finish, failed, importRefusal } = inner;

  let script;
  try {
    script = new vm.Script(String(job.script), {
      filename: "proxy.pac",
      importModuleDynamically: () => {
        throw importRefusal();
      },
    });
  } catch (error) {
    // Compile errors are made out here, by the compiler: an object of ours.
    return JSON.stringify({ error: String(error && error.message) });
  }
  const began = Date.now();
  try {
    script.runInContext(context, { timeout: RUN_TIME_LIMIT_MS });
  } catch (error) {
    if (Date.now() - began >= RUN_TIME_LIMIT_MS) return JSON.stringify({ timeout: true });
    // Whatever the script threw is read inside the context.
    const text = failed(error);
    return JSON.stringify({ error: typeof text === "string" ? text : "the script failed" });
  }
  const out = finish(String(job.url), String(job.host));
  return typeof out === "string" ? out : JSON.stringify({ error: "FindProxyForURL gave no usable answer" });
}

function main() {
  let job = null;
  const answers = Object.create(null);
  let runs = 0;
  let pending = "";
  const write = (value, then) => process.stdout.write(`${typeof value === "string" ? value : JSON.stringify(value)}\n`, then);
  // The last answer may be longer than the pipe holds: leave once it is out.
  const finalWrite = (value) => write(value, () => process.exit(0));

  const step = () => {
    runs += 1;
    let text = runOnce(job, answers);
    let out;
    try {
      out = JSON.parse(text);
    } catch {
      out = { error: "FindProxyForURL gave no usable answer" };
      text = JSON.stringify(out);
    }
    if (Array.isArray(out.dns) && runs < MAX_RUNS) {
      const names = out.dns.filter((n) => typeof n === "string" && !(n in answers));
      if (names.length > 0) {
        write({ dns: names });
        return;
      }
    }
    if (Array.isArray(out.dns)) {
      finalWrite({ error: `The script asked for more names than can be looked up in ${MAX_RUNS} rounds` });
    } else if (out.timeout) {
      finalWrite({ timeout: true });
    } else if (typeof out.result === "string") {
      finalWrite({ result: out.result });
    } else {
      finalWrite({ error: typeof out.error === "string" ? out.error : "FindProxyForURL gave no usable answer" });
    }
  };

  process.stdin.setEncoding("utf8");
  process.stdin.on("data", (chunk) => {
    pending += chunk;
    let newline;
    while ((newline = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, newline);
      pending = pending.slice(newline + 1);
      const message = JSON.parse(line);
      if (job === null) job = message;
      else {
        for (const [name, address] of Object.entries(message.answers || {})) {
          answers[name] = typeof address === "string" ? address : "";
        }
      }
      step();
    }
  });
  process.stdin.on("end", () => process.exit(1));
}

main();
