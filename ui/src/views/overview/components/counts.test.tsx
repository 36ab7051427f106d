// The Overview's cards count URLs and pages in the singular for one.
import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import type { ComparedCrawl, LocalEvidence, SearchEvidence } from "../load";
import { CriticalCard } from "./CriticalCard";
import { OpportunitiesCard } from "./OpportunitiesCard";
import { PriorityIssues } from "./PriorityIssues";
import { RecommendedActions } from "./RecommendedActions";

const group = (count: number) => ({
  id: "Titles::Missing",
  title: "Missing titles",
  detail: "Pages without a title.",
  impact: "High",
  confidence: "High",
  effort: "Low",
  fixability: "Manual",
  priority: 300,
  count,
  firstUrls: ["https://shop.test/a"],
  status: "active",
});

const crawl = (count: number) =>
  ({ id: 2, urlCount: 5, createdAt: "2026-12-01T10:00:00Z", criticalUrls: count, issueGroups: [group(count)] }) as unknown as ComparedCrawl;
const earlier = { ...crawl(0), id: 1, issueGroups: [] } as unknown as ComparedCrawl;

const evidence = (count: number) =>
  ({
    crawls: [crawl(count)],
    recommendations: [{ id: 1, sourceIssueId: "Titles::Missing", title: "Add titles", action: "Add titles", rationale: "", affectedCount: count }],
    gscProperty: "",
    schedules: [],
    reports: [],
    error: "",
  }) as unknown as LocalEvidence;

const search: SearchEvidence = { current: [], previous: [], keywords: [], previousKeywords: [], error: "" };

describe("Overview counts", () => {
  it.each([
    [
      1,
      [
        "1 page",
        "Critical · High impact · 1 affected URL",
        "+1 URL",
        "1 URL affected · 1 group in total",
        "1 URL · High impact · Low effort",
        "1 URL · Low effort",
      ],
    ],
    [
      2,
      [
        "2 pages",
        "Critical · High impact · 2 affected URLs",
        "+2 URLs",
        "2 URLs affected · 1 group in total",
        "2 URLs · High impact · Low effort",
        "2 URLs · Low effort",
      ],
    ],
  ])("%i affected: %j", (count, texts) => {
    render(
      <>
        <PriorityIssues latest={crawl(count)} previous={earlier} open={() => {}} />
        <CriticalCard latest={crawl(count)} />
        <RecommendedActions evidence={evidence(count)} open={() => {}} />
        <OpportunitiesCard search={search} evidence={evidence(count)} open={() => {}} />
      </>,
    );
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("tells a group that lost one URL in the singular", () => {
    const before = { ...crawl(3), id: 1 } as ComparedCrawl;
    render(<PriorityIssues latest={crawl(2)} previous={before} open={() => {}} />);
    expect(screen.getByText("-1 URL")).toBeInTheDocument();
  });
});
