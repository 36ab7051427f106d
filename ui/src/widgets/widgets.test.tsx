import { useState } from "react";
import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clear_notice, notify } from "../lib/notices";
import { ExportMenu } from "./ExportMenu";
import { format_date_time } from "./format";
import { Modal } from "./Modal";
import { NoticeBar } from "./NoticeBar";
import { LayoutCrumbs, PageFrame, PageHeader } from "./PageHeader";
import { Checkbox, Switch } from "./Switch";

afterEach(() => vi.useRealTimers());

describe("NoticeBar", () => {
  it("shows one notice at a time, with its action, and is dismissable", async () => {
    const user = userEvent.setup({ delay: null });
    const onClick = vi.fn();
    render(<NoticeBar />);
    act(() => {
      notify("First");
    });
    expect(screen.getByRole("alert")).toHaveTextContent("First");
    expect(screen.getByRole("alert")).toHaveClass("info");
    act(() => {
      notify("Saved", "warning", { label: "Open", onClick });
    });
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect(screen.getByRole("alert")).toHaveTextContent("Saved");
    await user.click(screen.getByRole("button", { name: "Open" }));
    expect(onClick).toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Dismiss notification" }));
    expect(screen.queryByRole("alert")).toBeNull();
    act(() => {
      notify("Again", "error");
    });
    act(() => clear_notice());
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("removes a success notice after 5 seconds, and only that one", () => {
    vi.useFakeTimers();
    render(<NoticeBar />);
    act(() => {
      notify("Done", "success");
    });
    act(() => {
      vi.advanceTimersByTime(4999);
    });
    expect(screen.getByRole("alert")).toHaveTextContent("Done");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.queryByRole("alert")).toBeNull();

    act(() => {
      notify("Done", "success");
    });
    act(() => {
      vi.advanceTimersByTime(3000);
    });
    act(() => {
      notify("Broken", "error");
    });
    act(() => {
      vi.advanceTimersByTime(10_000);
    });
    expect(screen.getByRole("alert")).toHaveTextContent("Broken");
  });
});

describe("Modal", () => {
  function Page() {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Open dialog
        </button>
        {open ? (
          <Modal title="Rename" onClose={() => setOpen(false)}>
            <input aria-label="Name" />
            <button type="button">Save</button>
          </Modal>
        ) : null}
      </>
    );
  }

  it("traps focus, closes on Escape and gives focus back", async () => {
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    const opener = screen.getByRole("button", { name: "Open dialog" });
    await user.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Rename" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(screen.getByRole("button", { name: "Close" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("textbox", { name: "Name" })).toHaveFocus();
    await user.tab();
    await user.tab();
    expect(screen.getByRole("button", { name: "Close" })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "Save" })).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(opener).toHaveFocus();
  });

  it("closes on a press on the backdrop or the × button, not inside", async () => {
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    await user.click(screen.getByRole("button", { name: "Open dialog" }));
    await user.click(screen.getByRole("textbox"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await user.click(document.querySelector(".modal-backdrop")!);
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Open dialog" }));
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("small controls", () => {
  it("switch and checkbox report their state and carry their names", async () => {
    const user = userEvent.setup({ delay: null });
    const onSwitch = vi.fn();
    const onCheck = vi.fn();
    render(
      <>
        <Switch label="Follow redirects" checked={false} onChange={onSwitch} />
        <Checkbox label="Include images" checked onChange={onCheck} />
      </>,
    );
    const sw = screen.getByRole("switch", { name: "Follow redirects" });
    expect(sw).toHaveAttribute("aria-checked", "false");
    await user.click(sw);
    expect(onSwitch).toHaveBeenCalledWith(true);
    await user.click(screen.getByRole("checkbox", { name: "Include images" }));
    expect(onCheck).toHaveBeenCalledWith(false);
  });

  it("export menu offers the four formats and closes on Escape", async () => {
    const user = userEvent.setup({ delay: null });
    const onExport = vi.fn();
    render(<ExportMenu onExport={onExport} />);
    await user.click(screen.getByRole("button", { name: "Export" }));
    expect(screen.getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["CSV", "XLS", "JSON", "HTML"]);
    await user.click(screen.getByRole("menuitem", { name: "JSON" }));
    expect(onExport).toHaveBeenCalledWith("json");
    expect(screen.queryByRole("menu")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Export" }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("page header: breadcrumbs replace the kicker; the frame's kicker names the product", async () => {
    const user = userEvent.setup({ delay: null });
    const back = vi.fn();
    const { rerender } = render(
      <PageHeader
        kicker="WEBSITE CRAWLER"
        title="Site Crawl"
        breadcrumbs={[{ label: "Workspace", onClick: back }, { label: "Tools" }, { label: "Site Crawl" }]}
      />,
    );
    expect(screen.queryByText("WEBSITE CRAWLER")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Workspace" }));
    expect(back).toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Tools" })).toBeNull();
    expect(screen.getAllByText("Site Crawl").find((e) => e.getAttribute("aria-current") === "page")).toBeTruthy();
    rerender(<PageFrame title="Reports">body</PageFrame>);
    expect(screen.getByText("PELLARK · ORVANTIS.COM")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Reports" })).toBeInTheDocument();
  });

  it("page header: a kicker that repeats the layout's breadcrumbs is left out", () => {
    const header = (kicker: string) => (
      <LayoutCrumbs.Provider value={["Workspace", "Site Crawl"]}>
        <PageHeader kicker={kicker} title="Site Crawl" />
      </LayoutCrumbs.Provider>
    );
    const { rerender, container } = render(header("WORKSPACE"));
    expect(container.querySelector(".kicker")).toBeNull();
    rerender(header("Site Crawl"));
    expect(container.querySelector(".kicker")).toBeNull();
    rerender(header("WEBSITE CRAWLER"));
    expect(container.querySelector(".kicker")).toHaveTextContent("WEBSITE CRAWLER");
  });
});

describe("format_date_time", () => {
  it("reads core times as UTC and shows — for nothing", () => {
    // Away from UTC, so that a time read as local would show.
    const zone = process.env.TZ;
    process.env.TZ = "America/New_York";
    onTestFinished(() => {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    });
    expect(new Date(Date.UTC(2026, 0, 2)).getTimezoneOffset()).toBe(300);
    const expected = new Intl.DateTimeFormat("en-GB", { dateStyle: "medium", timeStyle: "short", timeZone: undefined }).format(
      new Date(Date.UTC(2026, 0, 2, 13, 4, 5)),
    );
    expect(format_date_time("2026-01-02 13:04:05", "en-GB")).toBe(expected);
    expect(format_date_time("2026-01-02T13:04:05Z", "en-GB")).toBe(expected);
    expect(format_date_time("", "en-GB")).toBe("—");
    expect(format_date_time(null)).toBe("—");
    expect(format_date_time("not a date")).toBe("not a date");
  });
});
