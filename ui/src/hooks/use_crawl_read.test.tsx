import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { is_cancelled } from "../lib/pages";
import { stream_crawl_fields } from "../services/crawl_fields";
import { fake_core } from "../test/fake_core";
import { CrawlReadLine } from "../widgets/CrawlReadLine";
import { useCrawlRead } from "./use_crawl_read";

const ROWS = 10;

// A stored crawl of ten rows answered two at a time; `hold` keeps the third
// run's answer back until released.
function crawl() {
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  const core = fake_core({
    load_crawl_fields: async (args) => {
      const { offset, limit } = args as { offset: number; limit: number };
      if (offset >= 4) await held;
      const rows = Array.from({ length: Math.max(0, Math.min(limit, ROWS - offset)) }, (_, i) => [`https://s.test/${offset + i}`]);
      return { fields: ["url"], rows, total: ROWS };
    },
  });
  const reads = () => core.calls.filter((c) => c.command === "load_crawl_fields").length;
  return { reads, release };
}

function Reader({ onRead }: { onRead: (read: ReturnType<typeof useCrawlRead>) => void }) {
  const read = useCrawlRead();
  onRead(read);
  return <CrawlReadLine read={read} />;
}

describe("reading a whole crawl", () => {
  it("passes the loop's progress on and ends idle", async () => {
    const { release } = crawl();
    release();
    let read!: ReturnType<typeof useCrawlRead>;
    render(<Reader onRead={(r) => (read = r)} />);
    const seen: string[] = [];
    let urls: string[] = [];
    await act(async () => {
      urls = await read.run(async (options) => {
        const all: string[] = [];
        await stream_crawl_fields(1, ["url"], (rows) => void all.push(...rows.map((r) => r.url)), {
          ...options,
          pageSize: 2,
          onProgress: (done, total) => {
            options.onProgress?.(done, total);
            seen.push(`${done}/${total}`);
          },
        });
        return all;
      });
    });
    expect(urls).toHaveLength(ROWS);
    expect(seen).toEqual(["2/10", "4/10", "6/10", "8/10", "10/10"]);
    expect(read).toMatchObject({ reading: false, progress: null, stopped: false });
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("stops the loop mid-read on Cancel: no run is asked for after it", async () => {
    const { reads, release } = crawl();
    let read!: ReturnType<typeof useCrawlRead>;
    render(<Reader onRead={(r) => (read = r)} />);
    const handed: string[] = [];
    let answer!: Promise<unknown>;
    act(() => {
      answer = read.run((options) => stream_crawl_fields(1, ["url"], (rows) => void handed.push(...rows.map((r) => r.url)), { ...options, pageSize: 2 }));
    });
    answer.catch(() => {});
    // Two runs in, the third asked for and held; the fourth not asked yet.
    await waitFor(() => expect(screen.getByRole("status", { name: "Crawl reading progress" })).toHaveTextContent("Reading the latest crawl… 4 of 10 rows"));
    expect(reads()).toBe(3);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await expect(answer).rejects.toSatisfy(is_cancelled);
    expect(screen.getByRole("status")).toHaveTextContent("Reading stopped.");
    release();
    await new Promise((r) => setTimeout(r, 30));
    expect(reads()).toBe(3);
    expect(handed).toHaveLength(4);
  });
});
