import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { clear_cache } from "../../api/transport/cache";
import { fake_gateway } from "../../test/fake_gateway";
import { ContentGradeView } from "./ContentGradeView";

afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

describe("the brand voice profile", () => {
  it("waits for the stored profile before it takes edits, then saves what was typed", async () => {
    let answer_load: (body: unknown) => void = () => undefined;
    const calls = fake_gateway({
      "GET /brand-voice": () => new Promise((resolve) => (answer_load = resolve)),
      "PUT /brand-voice": () => ({ projectId: 7, tone: "Plain", requiredTerms: "crawl budget" }),
    });
    render(<ContentGradeView open={() => undefined} projectId="7" />);
    const terms = screen.getByRole("textbox", { name: /Required terms/ });
    expect(terms).toBeDisabled();
    expect(screen.getByRole("button", { name: "Save brand profile" })).toBeDisabled();

    answer_load({ projectId: 7, tone: "Plain", requiredTerms: "sitemaps" });
    await waitFor(() => expect(terms).toBeEnabled());
    expect(terms).toHaveValue("sitemaps");
    fireEvent.change(terms, { target: { value: "crawl budget" } });
    fireEvent.click(screen.getByRole("button", { name: "Save brand profile" }));
    await screen.findByText("Brand voice profile saved in the local gateway stand-in's SQLite file.");
    expect(calls.find((c) => c.method === "PUT")?.body).toMatchObject({ tone: "Plain", requiredTerms: "crawl budget" });
  });
});
