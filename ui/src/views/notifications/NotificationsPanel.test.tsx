import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport } from "../../api/transport/bridge";
import { NotificationsPanel } from "./NotificationsPanel";
import { READ_KEY } from "./notifications";

const day = (offset: number) => new Date(Date.now() + offset * 86_400_000).toISOString();
const item = (id: string, category: string, published = -1) => ({
  id,
  title: `Title ${id}`,
  body: `Body of ${id}`,
  published_at: day(published),
  expires_at: day(30),
  category,
});

let feed: () => unknown;

beforeEach(() => {
  feed = () => ({ items: [item("news-1", "news"), item("sec-1", "security", -7), item("promo-1", "promotion")], next_cursor: "" });
  set_transport(memory_transport({ gateway_notifications: () => feed() }));
});

describe("the notifications panel", () => {
  it("counts unread visible items while closed; opening marks the shown one read", async () => {
    const unread = vi.fn();
    const { rerender } = render(<NotificationsPanel shown={false} onClose={() => undefined} onUnreadChange={unread} />);
    await waitFor(() => expect(unread).toHaveBeenLastCalledWith(2)); // the promotion does not count
    expect(screen.queryByRole("dialog")).toBeNull();

    rerender(<NotificationsPanel shown onClose={() => undefined} onUnreadChange={unread} />);
    await screen.findByRole("heading", { name: "Title sec-1" });
    await waitFor(() => expect(unread).toHaveBeenLastCalledWith(1));
    expect(JSON.parse(localStorage.getItem(READ_KEY)!)).toEqual(["sec-1"]);
  });

  it("keeps the previous list when a refresh fails, and closes on Escape", async () => {
    const close = vi.fn();
    render(<NotificationsPanel shown onClose={close} onUnreadChange={() => undefined} />);
    await screen.findByRole("heading", { name: "Title sec-1" });
    feed = () => {
      throw new Error("Gateway unavailable");
    };
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Refresh" })));
    await screen.findByText("Could not load notifications. Try again.");
    expect(screen.getByText("Title news-1")).toBeInTheDocument();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(close).toHaveBeenCalled();
  });

  it("shows the empty state of each filter", async () => {
    feed = () => ({ items: [item("news-1", "news")], next_cursor: "" });
    render(<NotificationsPanel shown onClose={() => undefined} onUnreadChange={() => undefined} />);
    await screen.findByRole("heading", { name: "Title news-1" });
    fireEvent.click(screen.getByRole("button", { name: "Tips" }));
    expect(screen.getByText("No messages in this view")).toBeInTheDocument();
    expect(screen.getByText("No new notifications")).toBeInTheDocument();
  });

  it("hides a notice image that cannot load together with its caption", async () => {
    const image = { type: "image", src: "https://orvantis.com/media/pellark/panel/shot-1.png", alt: "The new panel", caption: "Panel screenshot" };
    feed = () => ({ items: [{ ...item("news-1", "news"), blocks: [image] }], next_cursor: "" });
    render(<NotificationsPanel shown onClose={() => undefined} onUnreadChange={() => undefined} />);
    const shot = await screen.findByRole("img", { name: "The new panel" });
    expect(screen.getByText("Panel screenshot")).toBeInTheDocument();
    fireEvent.error(shot);
    await waitFor(() => expect(screen.queryByText("Panel screenshot")).toBeNull());
    expect(screen.queryByRole("img", { name: "The new panel" })).toBeNull();
    expect(screen.getByRole("heading", { name: "Title news-1" })).toBeInTheDocument();
  });
});
