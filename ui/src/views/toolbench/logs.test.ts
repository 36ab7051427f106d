// @vitest-environment node
import { expect, it } from "vitest";
import { analyse_logs } from "./logs";

it("counts requests, bot hits, Googlebot hits and 4xx/5xx lines", () => {
  const log = [
    '1.1.1.1 - - [10/Oct/2026:13:55:36 +0000] "GET / HTTP/1.1" 200 612 "-" "Mozilla/5.0 (compatible; Googlebot/2.1)"',
    '1.1.1.2 - - [10/Oct/2026:13:55:37 +0000] "GET /gone HTTP/1.1" 404 0 "-" "Mozilla/5.0 (compatible; bingbot/2.0)"',
    "",
    '1.1.1.3 - - [10/Oct/2026:13:55:38 +0000] "GET /x HTTP/1.1" 503 0 "-" "curl/8"',
    "status at the end 500",
    "code 4040 inside a number",
    '1.1.1.4 - - [10/Oct/2026:13:55:39 +0000] "GET /y HTTP/1.1" 200 10 "-" "DuckDuckBot/1.1"',
  ].join("\r\n");
  const summary = analyse_logs(log);
  expect(summary).toMatchObject({ requests: 6, botHits: 3, googlebotHits: 1, errors: 2 });
  expect(summary.recentBotLines.map((l) => l.slice(0, 7))).toEqual(["1.1.1.4", "1.1.1.2", "1.1.1.1"]);
});

it("keeps the newest 200 bot lines", () => {
  const lines = Array.from({ length: 250 }, (_, i) => `hit ${i} Googlebot`);
  const recent = analyse_logs(lines.join("\n")).recentBotLines;
  expect(recent).toHaveLength(200);
  expect(recent[0]).toBe("hit 249 Googlebot");
  expect(recent[199]).toBe("hit 50 Googlebot");
});
