import { afterEach, describe, expect, it } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { announce_schedule_run } from "../../lib/events";
import { fake_gateway, type GatewayCall } from "../../test/fake_gateway";
import { AutomationView } from "./AutomationView";

const SCHEDULE = { id: 1, projectId: 1, name: "Weekly crawl", cadence: "weekly", action: "crawl", nextRun: "2026-12-20T10:00:00Z", config: { limit: 500 } };

function setup() {
  let schedules: unknown[] = [];
  const calls: GatewayCall[] = fake_gateway({
    "GET /schedules": () => schedules,
    "GET /alerts": [],
    "POST /schedules": () => {
      schedules = [...schedules, { ...SCHEDULE, id: schedules.length + 1 }];
      return schedules.at(-1);
    },
  });
  return { calls, set: (list: unknown[]) => void (schedules = list) };
}

describe("the Automation view", () => {
  afterEach(() => delete window.PELLARK_CONFIG);

  it.each([
    ["https://127.0.0.1:18443", "Schedules kept in the local gateway stand-in's SQLite file for crawling"],
    ["https://gw.example.test", "Schedules kept by the service gateway for crawling"],
  ])("says where a gateway at %s keeps the schedules", async (gatewayOrigin, said) => {
    setup();
    window.PELLARK_CONFIG = { gatewayOrigin };
    render(<AutomationView open={() => {}} projectId="1" />);
    expect(screen.getByText(`${said}, reporting, publishing reviews and 7/30/90-day performance checks.`)).toBeInTheDocument();
    await screen.findByText("No schedules configured.");
  });

  it("starts the form afresh after a schedule is added, so a second press adds nothing", async () => {
    const { calls } = setup();
    const user = userEvent.setup({ delay: null });
    render(<AutomationView open={() => {}} projectId="1" />);
    await screen.findByText("No schedules configured.");
    await user.click(screen.getByRole("button", { name: "Add schedule" }));
    await waitFor(() => expect(screen.getByLabelText("Name")).toHaveValue(""));
    expect(screen.getByRole("button", { name: "Add schedule" })).toBeDisabled();
    expect(calls.filter((c) => c.route === "POST /schedules")).toHaveLength(1);
  });

  it("shows what a scheduler run changed without being reopened", async () => {
    const { calls, set } = setup();
    render(<AutomationView open={() => {}} projectId="1" />);
    await screen.findByText("No schedules configured.");
    const loads = calls.filter((c) => c.route === "GET /schedules").length;

    set([{ ...SCHEDULE, lastRun: "2026-12-13T10:00:00Z" }]);
    act(() => announce_schedule_run({ scheduleId: "1", projectId: "1", action: "crawl", ok: true }));
    await screen.findByText(/Last completed/);
    expect(calls.filter((c) => c.route === "GET /schedules").length).toBe(loads + 1);
  });
});
