import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useCallback, useMemo, useState } from "react";
import { describe, expect, it } from "vitest";
import { memory_transport, set_transport, type CommandHandler } from "../../../api/transport/bridge";
import type { AuthProfileSummary, ProxyHealth } from "../../../records";
import { SiteCrawlContext, initial_site_crawl_state, type SiteCrawlContextValue, type SiteCrawlState } from "../context";
import { initial_crawl_form, type CrawlForm } from "../../../analysis/crawl_form";
import { ConfigProfiles, LoginProfiles } from "./Profiles";
import { ProxyTools } from "./ProxyTools";

// The tools over the in-memory core, in the view's shared state; the error
// line shows what they report.
function Harness({ tools, initial = {} }: { tools: "login" | "config" | "proxy"; initial?: Partial<CrawlForm> }) {
  const [state, setState] = useState<SiteCrawlState>(() => ({ ...initial_site_crawl_state(), projectId: "p1", startUrl: "https://s.test/" }));
  const [form, setForm] = useState<CrawlForm>(() => ({ ...initial_crawl_form(), ...initial }));
  const update = useCallback<SiteCrawlContextValue["update"]>((c) => setState((s) => ({ ...s, ...(typeof c === "function" ? c(s) : c) })), []);
  const value = useMemo(() => ({ state, update, reloadCrawlViews: async () => {} }), [state, update]);
  const report = useCallback((error: unknown) => update({ error: error instanceof Error ? error.message : String(error) }), [update]);
  const Tool = { login: LoginProfiles, config: ConfigProfiles, proxy: ProxyTools }[tools];
  return (
    <SiteCrawlContext.Provider value={value}>
      <p data-testid="error">{state.error}</p>
      <output data-testid="form">{JSON.stringify({ loginUrl: form.loginUrl, cookies: form.cookies, maxDepth: form.maxDepth })}</output>
      <Tool form={form} setForm={setForm} report={report} />
    </SiteCrawlContext.Provider>
  );
}

function core(handlers: Record<string, CommandHandler>) {
  const transport = memory_transport(handlers);
  set_transport(transport);
  return transport;
}

const count = (transport: ReturnType<typeof core>, command: string) => transport.calls.filter((c) => c.command === command).length;

describe("settings tools", () => {
  it("saves a login profile, lists it again and fills the form from a chosen one; deletes it", async () => {
    let saved: AuthProfileSummary[] = [];
    const transport = core({
      list_auth_profiles: () => saved,
      save_auth_profile: (args) => {
        const profile = (args as { profile: { name: string; loginUrl: string } }).profile;
        saved = [{ name: profile.name, loginUrl: profile.loginUrl, updatedAt: "" }];
        return null;
      },
      load_auth_profile: () => ({ projectId: "p1", name: "Staff", loginUrl: "https://s.test/in", loginFields: { user: "me" }, cookies: "sid=2" }),
      delete_auth_profile: () => {
        saved = [];
        return null;
      },
    });
    const user = userEvent.setup();
    render(<Harness tools="login" initial={{ loginUrl: "https://s.test/login", loginFields: "user=me", cookies: "sid=1" }} />);
    await waitFor(() => expect(count(transport, "list_auth_profiles")).toBe(1));

    await user.type(screen.getByLabelText("Profile name"), "  Staff ");
    await user.click(screen.getByRole("button", { name: "Save securely" }));
    await waitFor(() => expect(count(transport, "list_auth_profiles")).toBe(2));
    expect(transport.calls.find((c) => c.command === "save_auth_profile")?.args).toEqual({
      profile: { projectId: "p1", name: "Staff", loginUrl: "https://s.test/login", loginFields: { user: "me" }, cookies: "sid=1" },
    });
    expect(screen.getByLabelText("Profile name")).toHaveValue("");

    await user.click(screen.getByRole("combobox", { name: "Saved authentication profile" }));
    await user.click(within(screen.getByRole("listbox")).getByRole("option", { name: /Staff/ }));
    await waitFor(() => expect(JSON.parse(screen.getByTestId("form").textContent!)).toMatchObject({ loginUrl: "https://s.test/in", cookies: "sid=2" }));

    await user.click(screen.getByRole("button", { name: "Delete saved profile" }));
    await waitFor(() => expect(count(transport, "list_auth_profiles")).toBe(3));
    expect(transport.calls.find((c) => c.command === "delete_auth_profile")?.args).toEqual({ projectId: "p1", name: "Staff" });
    expect(screen.getByRole("button", { name: "Delete saved profile" })).toBeDisabled();
  });

  it("reports a list the core cannot read, and an unreadable configuration profile without touching the form", async () => {
    core({
      list_auth_profiles: () => {
        throw new Error("Keyring locked");
      },
    });
    const { unmount } = render(<Harness tools="login" />);
    await waitFor(() => expect(screen.getByTestId("error")).toHaveTextContent("Keyring locked"));
    unmount();

    core({ list_crawl_config_profiles: () => [{ id: 4, projectId: "p1", name: "Broken", configJson: "{broken", updatedAt: "" }] });
    const user = userEvent.setup();
    render(<Harness tools="config" initial={{ maxDepth: 2 }} />);
    await user.click(await screen.findByRole("combobox", { name: "Crawl configuration profiles" }));
    await user.click(await within(screen.getByRole("listbox")).findByRole("option", { name: /Broken/ }));
    expect(screen.getByTestId("error")).toHaveTextContent(/^Could not load crawl profile: /);
    expect(JSON.parse(screen.getByTestId("form").textContent!).maxDepth).toBe(2);
  });

  it("tests the proxy pool, reads the health scores again and resets them", async () => {
    const health: ProxyHealth = {
      proxy: "http://p.test:1",
      attempts: 2,
      successes: 1,
      successRate: 50,
      averageLatencyMs: 10,
      lastStatus: 200,
      lastError: "",
      updatedAt: "",
    };
    let kept: ProxyHealth[] = [];
    const transport = core({
      list_proxy_health: () => kept,
      diagnose_proxy_pool: () => {
        kept = [health];
        return [{ proxy: "http://p.test:1", reachable: true, status: 200, latencyMs: 12, error: "" }];
      },
      clear_proxy_health: () => {
        kept = [];
        return null;
      },
    });
    const user = userEvent.setup();
    render(<Harness tools="proxy" initial={{ proxyUrl: "http://p.test:1" }} />);
    expect(await screen.findByText("No proxy has been tested for this project.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Test proxy pool" }));
    expect(await screen.findByText("HTTP 200 · 12 ms")).toBeInTheDocument();
    expect(await screen.findByText("1/2 successful · 10 ms avg")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Reset history" }));
    expect(await screen.findByText("No proxy has been tested for this project.")).toBeInTheDocument();
    expect(count(transport, "list_proxy_health")).toBe(2);
  });
});
