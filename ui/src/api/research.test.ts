import { afterEach, describe, expect, it, vi } from "vitest";
import { TOKEN_KEY } from "../lib/keys";
import { fake_gateway } from "../test/fake_gateway";
import { list_algorithm_updates, load_update_impact } from "./algorithm";
import { sync_expired_domains } from "./expired_domains";
import { search_console_keywords } from "./search";
import { search_serp } from "./serp";
import { add_prompt, delete_prompt, list_prompt_results, run_prompt } from "./visibility";

afterEach(() => vi.unstubAllGlobals());

describe("the research views' roads", () => {
  it("call the stand-in's paths with every query value encoded", async () => {
    localStorage.setItem(TOKEN_KEY, "t");
    const calls = fake_gateway({
      "GET /algorithm/updates": { updates: [] },
      "GET /algorithm/impact": {},
      "GET /integrations/expired-domains": {},
      "GET /serp/search": {},
      "GET /keywords/gsc": { rows: [] },
      "GET /visibility/results": [],
      "POST /visibility/prompts": {},
      "POST /visibility/prompts/5/run": {},
      "DELETE /visibility/prompts/5": null,
    });
    await list_algorithm_updates(false);
    await list_algorithm_updates(true, 1234);
    await load_update_impact("sc-domain:a.test", "x&y");
    await sync_expired_domains(15, 100, "co.uk");
    await search_serp("buy a&b", { limit: 10, singlePage: true });
    await search_console_keywords("https://a.test/");
    await list_prompt_results("7");
    await add_prompt({ projectId: 7, prompt: "p", engines: ["openai"], competitors: [] });
    await run_prompt(5);
    await delete_prompt(5);
    expect(calls.map((c) => [c.route, new URLSearchParams(c.query).toString()])).toEqual([
      ["GET /algorithm/updates", ""],
      ["GET /algorithm/updates", "force=1&t=1234"],
      ["GET /algorithm/impact", "property=sc-domain%3Aa.test&incident=x%26y"],
      ["GET /integrations/expired-domains", "minDp=15&maxPages=100&tld=co.uk"],
      ["GET /serp/search", "q=buy+a%26b&limit=10&singlePage=1"],
      ["GET /keywords/gsc", "property=https%3A%2F%2Fa.test%2F"],
      ["GET /visibility/results", "projectId=7"],
      ["POST /visibility/prompts", ""],
      ["POST /visibility/prompts/5/run", ""],
      ["DELETE /visibility/prompts/5", ""],
    ]);
    expect(calls[7].body).toEqual({ projectId: 7, prompt: "p", engines: ["openai"], competitors: [] });
  });
});
