import { afterEach, describe, expect, it, vi } from "vitest";
import { build_crawl_options, form_from_settings, initial_crawl_form } from "../analysis/crawl_form";
import { memory_transport, set_transport } from "../api/transport/bridge";
import { fake_gateway, reply } from "../test/fake_gateway";
import { default_crawl_options, start_default_crawl } from "./crawl_defaults";

const SCHEMA = { id: 1, name: "Price", mode: "css" as const, expression: ".price" };

describe("the options of a crawl nobody configured", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("are the Site Crawl view's untouched form: the account's settings and the project's schemas", async () => {
    const settings = { maxDepth: 3, stripParameters: ["utm_source"], concurrency: 2 };
    fake_gateway({ "GET /settings": settings, "GET /extraction-schemas": [SCHEMA] });
    const core = memory_transport({ start_crawl_job: () => "crawl-1" });
    set_transport(core);
    expect(await start_default_crawl("7", "https://site.test", 500, "javascript")).toBe("crawl-1");
    const sent = core.calls.find((c) => c.command === "start_crawl_job")!.args as Record<string, unknown>;
    expect(sent).toEqual({
      projectId: "7",
      startUrl: "https://site.test",
      limit: 500,
      options: build_crawl_options(form_from_settings(settings), "javascript", [SCHEMA]),
    });
    expect(sent.options).toMatchObject({
      maxDepth: 3,
      stripParameters: ["utm_source"],
      renderJavascript: true,
      customExtractions: [{ name: "Price", mode: "css", expression: ".price" }],
    });
  });

  it("fall back to the form's first values when settings and schemas cannot be read", async () => {
    fake_gateway({ "GET /settings": reply(502, { error: "down" }), "GET /extraction-schemas": reply(502, { error: "down" }) });
    expect(await default_crawl_options("7")).toEqual(build_crawl_options(initial_crawl_form(), "static", []));
  });
});
