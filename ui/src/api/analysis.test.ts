import { afterEach, describe, expect, it, vi } from "vitest";
import type { RequirementFindingInput } from "../records";
import { TOKEN_KEY } from "../lib/keys";
import { fake_core } from "../test/fake_core";
import { fake_gateway } from "../test/fake_gateway";
import { growth_deps, post_seo_evaluation, project_findings_sender, update_review_deps } from "./analysis";

afterEach(() => vi.unstubAllGlobals());

describe("the analyses' roads", () => {
  it("call the gateway paths the stand-in serves, query values encoded", async () => {
    localStorage.setItem(TOKEN_KEY, "t");
    const calls = fake_gateway({
      "GET /algorithm/impact": {},
      "GET /serp/search": {},
      "GET /integrations/google/data": {},
      "POST /seo/evaluations": { findings: [] },
    });
    await update_review_deps(3).get_impact("sc-domain:site.test", "u 1&x");
    await growth_deps(3).serp_search("café & co");
    await growth_deps(3).ga4_data("properties/12");
    await post_seo_evaluation({ projectId: 3, pages: [] });
    expect(calls.map((c) => [c.route, new URLSearchParams(c.query).toString()])).toEqual([
      ["GET /algorithm/impact", "property=sc-domain%3Asite.test&incident=u+1%26x"],
      ["GET /serp/search", "q=caf%C3%A9+%26+co&country=us&language=en&device=desktop&limit=10&singlePage=1"],
      ["GET /integrations/google/data", "service=ga4&property=properties%2F12"],
      ["POST /seo/evaluations", ""],
    ]);
    expect(calls[3].body).toEqual({ projectId: 3, pages: [] });
  });

  it("send findings to the core's intake only for a project", async () => {
    const core = fake_core({ sync_analysis_findings: () => null });
    const finding: RequirementFindingInput = { source: "Audit Rules · Local", name: "Rule", severity: "High", fix: "f", urls: ["u"] };
    expect(await project_findings_sender(null)([finding])).toBe(0);
    expect(await project_findings_sender(" 7 ")([finding])).toBe(1);
    expect(core.calls).toEqual([{ command: "sync_analysis_findings", args: { projectId: "7", findings: [finding] } }]);
  });
});
