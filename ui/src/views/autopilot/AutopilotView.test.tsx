import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fake_core } from "../../test/fake_core";
import { fake_gateway, reply, type GatewayCall } from "../../test/fake_gateway";
import { stored_crawls } from "../../test/stored_crawls";
import { report_html, type ReportInput } from "../../analysis/complete_analysis";
import { announce_schedule_run } from "../../lib/events";
import type { StoredIssueGroup, StoredRecommendation } from "../../records";
import { DEFAULT_SETTINGS } from "./autopilot";
import { AutopilotView } from "./AutopilotView";

const DATA = JSON.stringify({
  findings: [{ id: "k", title: "Fix <b>bold</b> titles", analyzer: "Keyword Opportunities", urls: ["https://shop.test/a"], evidence: ["GSC rows"] }],
}).replaceAll("<", "\\u003c");

const REPORTS = [
  {
    id: 5,
    projectId: 1,
    name: "SEO Autopilot cron — 2026-12-14",
    createdAt: "2026-12-14T10:00:00Z",
    content: `<p>x</p><script id="autopilot-data" type="application/json">${DATA}</script>`,
  },
  { id: 4, projectId: 1, name: "SEO Autopilot — plain", createdAt: "2026-12-13T10:00:00Z", content: "<p>No data here</p>" },
];

// The core with the shop's newest stored crawl (none without addresses).
function crawl_core(id: number, urls: string[]) {
  return fake_core({
    ...stored_crawls(
      () => (urls.length ? [{ id, startUrl: "https://shop.test/", urlCount: urls.length, createdAt: "2026-12-14 09:00:00" }] : []),
      () => urls.map((url) => ({ url, title: "not read" })),
    ),
    list_local_rank_trackers: () => [],
  });
}

function setup(over: Record<string, unknown> = {}): GatewayCall[] {
  crawl_core(3, ["https://shop.test/"]);
  const calls: GatewayCall[] = fake_gateway({
    "GET /projects": [{ id: 1, name: "Shop", domain: "https://shop.test" }],
    "GET /reports": REPORTS,
    "GET /settings": () => {
      const put = calls.filter((c) => c.route === "PUT /settings").at(-1);
      return (
        put?.body ?? { theme: "dark", autopilotProjects: { "1": { goal: "Improve AI citability", analyzers: ["technical", "bogus"] }, "2": { limit: "100" } } }
      );
    },
    "PUT /settings": () => calls.filter((c) => c.route === "PUT /settings").at(-1)!.body,
    "GET /integrations/google/status": { gsc: { connected: false }, ga4: { connected: false } },
    "GET /schedules": [],
    "GET /autopilot/recommendations": [],
    ...over,
  });
  return calls;
}

// A report as the page's own complete analysis writes it for a scheduled run.
const PAGE_REPORT_INPUT: ReportInput = {
  projectName: "Shop",
  generatedAt: "12/15/2026, 10:00:00",
  autopilot: true,
  aiMode: false,
  rows: 3,
  groups: [
    {
      id: "Page Titles::missing",
      title: "Missing </script> titles",
      detail: "Pages without a title",
      impact: "High",
      confidence: "High",
      effort: "Low",
      count: 2,
      urls: ["https://shop.test/a", "https://shop.test/b"],
      priority: 150,
      issueClass: "Page Titles",
      issueType: "missing",
      status: "active",
    } as StoredIssueGroup,
  ],
  recommendations: [{ sourceIssueId: "Page Titles::missing", action: "Write a title for each page" } as StoredRecommendation],
  opportunities: 0,
  keywordRows: 0,
  cannibalizationGroups: 0,
  affectedByUpdate: 0,
  updateName: "",
};

const PAGE_REPORT = {
  id: 9,
  projectId: 1,
  name: "SEO Autopilot — 12/15/2026, 10:00:00",
  createdAt: "2026-12-15T10:00:00Z",
  content: report_html(PAGE_REPORT_INPUT),
};

const REC = {
  id: 21,
  kind: "create",
  family: "guide",
  title: "Create a data-backed guide page for “fiber speed”",
  query: "fiber speed",
  metrics: { position: 8.24, impressions: 120 },
  targetUrl: "https://shop.test/",
  proposedUrl: "https://shop.test/guides/fiber-speed/",
  status: "pending",
};

const puts = (calls: GatewayCall[]) => calls.filter((c) => c.route === "PUT /settings");

describe("the SEO AI Autopilot view", () => {
  it("saves the project's settings whole, once, after a burst of edits, and never on open", async () => {
    const calls = setup();
    const view = render(<AutopilotView open={() => {}} projectId="1" />);
    await screen.findByText("Autopilot off");
    expect(screen.getByText("1 selected")).toBeInTheDocument(); // the unknown analyzer is dropped

    // Three edits in one go (synchronous events), well inside the quiet period.
    act(() => {
      fireEvent.click(screen.getByRole("radio", { name: "Desktop" }));
      fireEvent.click(screen.getByRole("button", { name: /^Internal Linking/ }));
      fireEvent.click(screen.getByRole("radio", { name: "Selected URLs" }));
    });
    await waitFor(() => expect(puts(calls)).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 500));
    expect(puts(calls)).toHaveLength(1);
    expect(puts(calls)[0].body).toEqual({
      theme: "dark",
      autopilotProjects: {
        "1": { ...DEFAULT_SETTINGS, goal: "Improve AI citability", analyzers: ["technical", "links"], device: "desktop", scope: "urls" },
        "2": { limit: "100" },
      },
    });

    // An edit made just before the view closes is not lost.
    act(() => void fireEvent.click(screen.getByRole("radio", { name: "Mobile" })));
    view.unmount();
    await waitFor(() => expect(puts(calls)).toHaveLength(2));
    expect((puts(calls)[1].body as { autopilotProjects: Record<string, { device: string }> }).autopilotProjects["1"].device).toBe("mobile");
  });

  it("opens a report's embedded findings as an action plan, and names a report without them", async () => {
    setup();
    const open = vi.fn();
    const user = userEvent.setup({ delay: null });
    render(<AutopilotView open={open} projectId="1" />);
    await user.click(await screen.findByRole("button", { name: "Open action plan: SEO Autopilot — plain" }));
    expect(await screen.findByText("This report is not an Autopilot report.")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Open action plan: SEO Autopilot cron — 2026-12-14" }));
    expect(await screen.findByText("1 evidence-backed action group")).toBeInTheDocument();
    expect(screen.getByText("Fix <b>bold</b> titles")).toBeInTheDocument(); // text, not markup
    expect(screen.getByText("1 URL analyzed · 50% source coverage · goal: Improve AI citability · mobile")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /Open evidence/ }));
    expect(open).toHaveBeenCalledWith("Research");
  });
});

describe("the SEO AI Autopilot view's related tools", () => {
  it("opens Automation and Monitoring", async () => {
    setup();
    const open = vi.fn();
    const user = userEvent.setup({ delay: null });
    render(<AutopilotView open={open} projectId="1" />);
    const related = await screen.findByRole("navigation", { name: "Related tools" });
    for (const id of ["Automation", "Monitoring"]) await user.click(within(related).getByRole("button", { name: id }));
    expect(open.mock.calls).toEqual([["Automation"], ["Monitoring"]]);
  });
});

describe("the SEO AI Autopilot view at its seams", () => {
  // The view with `report` listed, its action plan opened.
  async function open_plan(report: typeof PAGE_REPORT): Promise<void> {
    setup({ "GET /reports": [report] });
    const user = userEvent.setup({ delay: null });
    render(<AutopilotView open={() => {}} projectId="1" />);
    await user.click(await screen.findByRole("button", { name: `Open action plan: ${report.name}` }));
  }

  it("opens a report the page wrote itself as an action plan", async () => {
    await open_plan(PAGE_REPORT);
    expect(await screen.findByText("1 evidence-backed action group")).toBeInTheDocument();
    expect(screen.getByText("Missing </script> titles")).toBeInTheDocument();
    expect(screen.getByText(/Recommended action: Write a title for each page/)).toBeInTheDocument();
    expect(screen.queryByText("This report is not an Autopilot report.")).toBeNull();
  });

  it("counts a finding's URLs by its whole count when the report lists only its first", async () => {
    const [group] = (PAGE_REPORT_INPUT.groups as StoredIssueGroup[]).map((g) => ({ ...g, count: 40_000 }));
    await open_plan({ ...PAGE_REPORT, content: report_html({ ...PAGE_REPORT_INPUT, groups: [group], urlsCut: true }) });
    expect(await screen.findByText("40000 URLs")).toBeInTheDocument();
    expect(screen.getByText("https://shop.test/b")).toBeInTheDocument();
  });

  it("shows what a scheduled audit posted without being reopened", async () => {
    let recommendations: unknown[] = [];
    let reports: unknown[] = [];
    setup({ "GET /autopilot/recommendations": () => recommendations, "GET /reports": () => reports });
    render(<AutopilotView open={() => {}} projectId="1" />);
    const queue = await screen.findByRole("region", { name: "Optimization queue" });
    expect(within(queue).getByText("0 pending")).toBeInTheDocument();

    expect(await screen.findByText("1 URL in scope of the latest crawl.")).toBeInTheDocument();
    recommendations = [REC];
    reports = [PAGE_REPORT];
    const core = crawl_core(4, ["https://shop.test/", "https://shop.test/a"]);
    // Another project's run changes nothing here.
    act(() => announce_schedule_run({ scheduleId: "8", projectId: "2", action: "seo-autopilot", ok: true }));
    act(() => announce_schedule_run({ scheduleId: "7", projectId: "1", action: "seo-autopilot", ok: true }));
    expect(await within(queue).findByText("1 pending")).toBeInTheDocument();
    expect(await screen.findByRole("button", { name: `Open action plan: ${PAGE_REPORT.name}` })).toBeInTheDocument();
    expect(await screen.findByText("2 URLs in scope of the latest crawl.")).toBeInTheDocument();
    // Only the addresses of the newest crawl are read, never its whole rows.
    const reads = core.calls.filter((c) => c.command.startsWith("load_"));
    expect(reads.length).toBeGreaterThan(0);
    expect(reads.every((c) => c.command === "load_crawl_fields" && JSON.stringify((c.args as { fields: string[] }).fields) === '["url"]')).toBe(true);
  });

  it("opens while the crawl's addresses are read, a run at a time, and a Cancel leaves the crawler out", async () => {
    setup();
    const urls = Array.from({ length: 2500 }, (_, i) => `https://shop.test/p${i}`);
    const core = crawl_core(3, urls);
    const fields = core.invoke.bind(core);
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    // The second run of rows is held back.
    core.invoke = async (command, args) => {
      if (command === "load_crawl_fields" && (args as { offset: number }).offset > 0) await held;
      return fields(command, args);
    };
    const user = userEvent.setup({ delay: null });
    render(<AutopilotView open={() => {}} projectId="1" />);
    expect(await screen.findByText("Autopilot off")).toBeInTheDocument();
    const line = await screen.findByRole("status", { name: "Crawl reading progress" });
    await waitFor(() => expect(line).toHaveTextContent("Reading the latest crawl… 2,000 of 2,500"));
    await user.click(within(line).getByRole("button", { name: "Cancel" }));
    expect(await screen.findByText("Reading stopped.")).toBeInTheDocument();
    expect(screen.getByText("0 URLs in scope of the latest crawl.")).toBeInTheDocument();
    expect(screen.getByText(/Sources available: none\./)).toBeInTheDocument();
    release();
  });

  // The queue shows the URL a recommendation is about.
  it.each([
    ["create", { kind: "create" }, "https://shop.test/guides/fiber-speed/"],
    ["update", { kind: "update", proposedUrl: "" }, "https://shop.test/"],
  ])("a %s recommendation shows its URL", async (_, patch, url) => {
    setup({ "GET /autopilot/recommendations": [{ ...REC, ...patch }] });
    render(<AutopilotView open={() => {}} projectId="1" />);
    const queue = await screen.findByRole("region", { name: "Optimization queue" });
    expect(await within(queue).findByText(url)).toBeInTheDocument();
  });

  it("keeps the rank trackers, which need no service, when the service is offline", async () => {
    fake_core({
      list_crawl_views: () => [],
      list_local_rank_trackers: () => [{ id: 3, keyword: "fiber speed", domain: "shop.test", country: "us", language: "en", latest: null, history: [] }],
    });
    fake_gateway({ "GET /projects": reply(503, { error: "down" }) });
    render(<AutopilotView open={() => {}} projectId="1" />);
    expect(await screen.findByRole("alert")).toHaveTextContent(/rank trackers below are kept on this computer/);
    const panel = screen.getByRole("region", { name: "Daily rank tracking" });
    expect(await within(panel).findByText("fiber speed")).toBeInTheDocument();
  });
});
