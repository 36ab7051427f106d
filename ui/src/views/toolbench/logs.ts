// The server-log analyser: counts over pasted access-log lines. Nothing
// leaves the page.

export const RECENT_BOT_LINES = 200;

const SEARCH_BOT = /googlebot|bingbot|yandexbot|duckduckbot/i;
const GOOGLEBOT = /googlebot/i;
// A 4xx or 5xx code standing between blanks, as the status field of a
// combined log line does.
const ERROR_CODE = / [45]\d\d /;

export interface LogSummary {
  requests: number;
  botHits: number;
  googlebotHits: number;
  errors: number;
  recentBotLines: string[]; // newest first
}

export function analyse_logs(text: string): LogSummary {
  const lines = text.split(/\r?\n/).filter((line) => line.trim() !== "");
  const bot = lines.filter((line) => SEARCH_BOT.test(line));
  return {
    requests: lines.length,
    botHits: bot.length,
    googlebotHits: bot.filter((line) => GOOGLEBOT.test(line)).length,
    errors: lines.filter((line) => ERROR_CODE.test(line)).length,
    recentBotLines: bot.slice(-RECENT_BOT_LINES).reverse(),
  };
}
