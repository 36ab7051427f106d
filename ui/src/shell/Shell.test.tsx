import { act, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { headless_transport, memory_transport, set_transport } from "../api/transport/bridge";
import { clear_cache } from "../api/transport/cache";
import { reset_gateway_state } from "../api/transport/gateway";
import { ErrorBoundary } from "./ErrorBoundary";
import { lazy_view } from "./lazy_view";
import { Shell } from "./Shell";
import { fake_gateway, reply, type Routes } from "../test/fake_gateway";
import { NAV_GROUPS, VIEWS, stored_view } from "./views";

// The workspace loads through several answers; a loaded machine is slow.
configure({ asyncUtilTimeout: 5000 });

// The onboarding gate and the notifications panel have tests of their own;
// here the workspace stays open.
vi.mock("./onboarding_slot", () => ({ OnboardingGate: () => null }));
vi.mock("./notifications_slot", () => ({
  NotificationsPanel: () => null,
  notifications_label: (unread: number) => (unread > 0 ? `Notifications, ${unread} unread` : "Notifications"),
}));

const DEMO = { id: 1, name: "Demo", email: "demo@pellark.test", mustChangePassword: false };
const PROJECTS = [
  { id: 1, name: "example shop", domain: "https://example.com" },
  { id: 2, name: "Blog", domain: "blog.test" },
];
const SIGNED_IN: Routes = {
  "GET /auth/me": reply(200, DEMO),
  "GET /projects": reply(200, PROJECTS),
  "GET /settings": reply(200, {}),
  "PUT /settings": reply(200, {}),
  "POST /auth/logout": reply(204, null),
};

// The core keeps the selected project as it does for real.
function core(selected = "1") {
  const transport = memory_transport({
    load_selected_project: () => selected,
    save_selected_project: (args) => {
      selected = String((args as { projectId: string }).projectId);
      return null;
    },
    load_project_google_properties: () => ({ gscProperty: "", ga4Property: "" }),
  });
  set_transport(transport);
  return transport;
}

function sign_in_stored(mustChange = false) {
  localStorage.setItem("pellark-token", "tok");
  localStorage.setItem("pellark-password-change-required", String(mustChange));
}

// The signed-in workspace on the Overview placeholder.
async function open_workspace() {
  core();
  sign_in_stored();
  fake_gateway(SIGNED_IN);
  render(<Shell />);
  await screen.findByText("Overview is not available yet");
}

beforeEach(() => {
  window.PELLARK_CONFIG = { gatewayOrigin: "https://gw.test" };
  clear_cache();
  reset_gateway_state();
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.PELLARK_CONFIG;
});

describe("view ids", () => {
  it.each([
    [null, "Overview"],
    ["Monitoring", "Overview"],
    ["Recommendations", "AI Analysis"],
    ["Research", "SEO Opportunities"],
    ["Site Crawl", "Site Crawl"],
  ])("a stored %s opens %s", (stored, opened) => {
    expect(stored_view(stored)).toBe(opened);
  });

  it("every navigation entry is a known view", () => {
    const ids = new Set(VIEWS.map((v) => v.id));
    expect(VIEWS).toHaveLength(24);
    for (const group of NAV_GROUPS) for (const id of group.views) expect(ids).toContain(id);
  });
});

describe("signing in", () => {
  it("shows the server's text for a wrong password, then signs in and opens the workspace", async () => {
    core();
    let attempts = 0;
    const requests = fake_gateway({
      ...SIGNED_IN,
      "POST /auth/login": () => (++attempts === 1 ? reply(401, { error: "Invalid email or password" }) : reply(200, { token: "new-token", user: DEMO })),
    });
    render(<Shell />);
    expect(screen.getByRole("heading", { name: "Welcome back." })).toBeInTheDocument();
    expect(screen.getByLabelText("Email address")).toHaveFocus();
    await userEvent.type(screen.getByLabelText("Email address"), "demo@pellark.test");
    await userEvent.type(screen.getByLabelText("Password"), "wrong");
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByText("Invalid email or password")).toBeInTheDocument();
    expect(localStorage.getItem("pellark-token")).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByText("Overview is not available yet")).toBeInTheDocument();
    expect(localStorage.getItem("pellark-token")).toBe("new-token");
    expect(localStorage.getItem("pellark-password-change-required")).toBe("false");
    expect(requests.find((r) => r.route === "POST /auth/login")?.body).toEqual({ email: "demo@pellark.test", password: "wrong" });
  });

  it("sends a reset link in forgot mode and returns to sign-in", async () => {
    core();
    const requests = fake_gateway({ "POST /auth/password/request": reply(202, { status: "sent" }) });
    render(<Shell />);
    await userEvent.click(screen.getByRole("button", { name: "Forgot password?" }));
    expect(screen.getByRole("heading", { name: "Reset your password." })).toBeInTheDocument();
    expect(screen.queryByLabelText("Password")).not.toBeInTheDocument();
    await userEvent.type(screen.getByLabelText("Email address"), "someone@pellark.test");
    await userEvent.click(screen.getByRole("button", { name: "Send reset link" }));
    expect(await screen.findByText("If the account exists, a password reset email has been sent.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Welcome back." })).toBeInTheDocument();
    expect(requests.map(({ route, body }) => ({ route, body }))).toEqual([{ route: "POST /auth/password/request", body: { email: "someone@pellark.test" } }]);
  });

  it("ignores a second submit while the first runs", async () => {
    core();
    let release: (r: Response) => void = () => {};
    const fetch = vi.fn(() => new Promise<Response>((r) => (release = r)));
    vi.stubGlobal("fetch", fetch);
    render(<Shell />);
    await userEvent.type(screen.getByLabelText("Email address"), "a@b.test");
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.getByRole("button", { name: "Signing in…" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Signing in…" }));
    expect(fetch).toHaveBeenCalledTimes(1);
    await act(async () => release(new Response(JSON.stringify({ error: "Too many sign-in attempts. Try again later." }), { status: 429 })));
    expect(await screen.findByText("Too many sign-in attempts. Try again later.")).toBeInTheDocument();
  });

  it("returns to sign-in with the message when the session expires", async () => {
    await open_workspace();
    act(() => {
      window.dispatchEvent(new CustomEvent("orvantis:auth-expired", { detail: { message: "Access was revoked." } }));
    });
    expect(screen.getByText("You were signed out")).toBeInTheDocument();
    expect(screen.getByText("Access was revoked.")).toBeInTheDocument();
  });

  it("ends the session without the signed-out box on a sign-out from the account page", async () => {
    await open_workspace();
    act(() => {
      window.dispatchEvent(new CustomEvent("orvantis:auth-expired", { detail: { signedOut: true } }));
    });
    expect(screen.getByText("Welcome back.")).toBeInTheDocument();
    expect(screen.queryByText("You were signed out")).toBeNull();
    expect(localStorage.getItem("pellark-token")).toBeNull();
  });

  it("forces a password change: mismatches are refused locally, a change opens the workspace", async () => {
    core();
    sign_in_stored(true);
    const requests = fake_gateway({
      ...SIGNED_IN,
      "GET /auth/me": reply(200, { ...DEMO, mustChangePassword: true }),
      "PUT /auth/password": reply(204, null),
    });
    render(<Shell />);
    expect(await screen.findByRole("heading", { name: "Change the temporary password." })).toBeInTheDocument();
    await userEvent.type(screen.getByLabelText("Current password"), "Temporary-Pass-1");
    await userEvent.type(screen.getByLabelText("New password"), "Brand-New-Pass-2");
    await userEvent.type(screen.getByLabelText("Confirm new password"), "Brand-New-Pass-3");
    await userEvent.click(screen.getByRole("button", { name: "Secure account" }));
    expect(screen.getByText("Passwords do not match")).toBeInTheDocument();
    expect(requests.some((r) => r.route === "PUT /auth/password")).toBe(false);

    await userEvent.clear(screen.getByLabelText("Confirm new password"));
    await userEvent.type(screen.getByLabelText("Confirm new password"), "Brand-New-Pass-2");
    await userEvent.click(screen.getByRole("button", { name: "Secure account" }));
    expect(await screen.findByText("Overview is not available yet")).toBeInTheDocument();
    expect(requests.find((r) => r.route === "PUT /auth/password")?.body).toEqual({
      currentPassword: "Temporary-Pass-1",
      newPassword: "Brand-New-Pass-2",
    });
    expect(localStorage.getItem("pellark-password-change-required")).toBeNull();
  });

  it("takes must-change from the account even when storage said otherwise", async () => {
    core();
    sign_in_stored(false);
    fake_gateway({ ...SIGNED_IN, "GET /auth/me": reply(200, { ...DEMO, mustChangePassword: true }) });
    render(<Shell />);
    expect(await screen.findByRole("heading", { name: "Change the temporary password." })).toBeInTheDocument();
    expect(localStorage.getItem("pellark-password-change-required")).toBe("true");
  });
});

describe("the workspace", () => {
  it("shows the placeholder for every view it has no component for", async () => {
    for (const view of VIEWS) {
      core();
      sign_in_stored();
      fake_gateway(SIGNED_IN);
      localStorage.setItem("pellark-active-view", view.id);
      const id = stored_view(view.id); // a stored "Monitoring" opens the Overview
      const { unmount } = render(<Shell />);
      await screen.findByText(`${id} is not available yet`);
      const main = screen.getByRole("main", { name: id });
      expect(within(main).getByText(`${id} is not available yet`)).toBeInTheDocument();
      expect(within(main).getByRole("heading", { level: 1, name: id })).toBeInTheDocument();
      unmount();
      clear_cache();
      localStorage.clear();
    }
  }, 90_000); // one whole shell per view: slow on a loaded machine

  it("switches views from the navigation, remembers the open one and signs out", async () => {
    core();
    sign_in_stored();
    const requests = fake_gateway(SIGNED_IN);
    render(<Shell views={{ Overview: () => <p>Overview content</p> }} />);
    expect(await screen.findByText("Overview content")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Site Crawl" }));
    expect(await screen.findByText("Site Crawl is not available yet")).toBeInTheDocument();
    // The breadcrumbs say "Workspace"; the header does not say it again.
    expect(document.querySelector(".view-header .kicker")).toBeNull();
    expect(screen.getByRole("button", { name: "Site Crawl" })).toHaveAttribute("aria-current", "page");
    expect(localStorage.getItem("pellark-active-view")).toBe("Site Crawl");
    await userEvent.click(screen.getByRole("button", { name: "Go to Overview" }));
    expect(await screen.findByText("Overview content")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Help" }));
    expect(await screen.findByText("Help is not available yet")).toBeInTheDocument();
    await userEvent.click(within(screen.getByRole("navigation", { name: "Breadcrumbs" })).getByRole("button", { name: "Workspace" }));
    expect(localStorage.getItem("pellark-active-view")).toBe("Overview");

    await userEvent.click(screen.getByRole("button", { name: "Open account menu" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Settings" }));
    const crumbs = screen.getByRole("navigation", { name: "Breadcrumbs" });
    expect(within(crumbs).getByRole("button", { name: "Account" })).toBeInTheDocument();
    expect(await screen.findByText("Settings is not available yet")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Open account menu" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Sign out" }));
    expect(screen.getByRole("heading", { name: "Welcome back." })).toBeInTheDocument();
    expect(localStorage.getItem("pellark-token")).toBeNull();
    expect(requests.some((r) => r.route === "POST /auth/logout")).toBe(true);
  });

  it("shows the loader while a view opens and lets a newer switch cancel a pending one", async () => {
    await open_workspace();
    const frames: FrameRequestCallback[] = [];
    const raf = vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    await userEvent.click(screen.getByRole("button", { name: "Site Crawl" }));
    expect(screen.getByText("Opening Site Crawl")).toBeInTheDocument();
    expect(screen.getByText("Preparing the workspace and loading project data…")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Reports" }));
    expect(screen.getByText("Opening Reports")).toBeInTheDocument();
    raf.mockRestore();
    // Only the last switch's frames run to the end.
    act(() => frames.splice(0).forEach((cb) => cb(0)));
    await waitFor(() => expect(screen.getByText("Reports is not available yet")).toBeInTheDocument());
  });

  it("lists the projects, takes in a saved one and remounts the view on a new choice", async () => {
    const transport = core("1");
    sign_in_stored();
    fake_gateway(SIGNED_IN);
    const mounts: string[] = [];
    const Overview = ({ projectId }: { projectId: string }) => {
      mounts.push(projectId);
      return <p>Project {projectId}</p>;
    };
    render(<Shell views={{ Overview }} />);
    expect(await screen.findByText("Project 1")).toBeInTheDocument();
    const selector = screen.getByRole("combobox", { name: "Current project" });
    expect(selector).toHaveTextContent("example shop");
    expect(screen.getByText("EX")).toBeInTheDocument();

    act(() => {
      window.dispatchEvent(new CustomEvent("seo-project-saved", { detail: { project: { id: 3, name: "Gamma", domain: "gamma.test" } } }));
    });
    await userEvent.click(selector);
    expect(screen.getByRole("option", { name: /Gamma/ })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("option", { name: /Blog/ }));
    await waitFor(() => expect(screen.getByText("Project 2")).toBeInTheDocument());
    expect(screen.getByRole("combobox", { name: "Current project" })).toHaveTextContent("Blog");
    expect(transport.calls.map((c) => c.command)).toEqual(expect.arrayContaining(["save_selected_project", "load_project_google_properties"]));
    // One mount per selected project: no extra remounts on the way.
    expect([...new Set(mounts)]).toEqual(["1", "2"]);
  });
});

describe("views fetched on opening", () => {
  it("fetches a view's code when it is first opened, with the loader meanwhile", async () => {
    core();
    sign_in_stored();
    fake_gateway(SIGNED_IN);
    let arrive: (view: () => React.ReactNode) => void = () => {};
    const load = vi.fn(() => new Promise<() => React.ReactNode>((resolve) => (arrive = resolve)));
    render(<Shell views={{ Overview: () => <p>Overview content</p>, Reports: lazy_view("Reports", load) }} />);
    expect(await screen.findByText("Overview content")).toBeInTheDocument();
    expect(load).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Reports" }));
    await waitFor(() => expect(load).toHaveBeenCalledTimes(1));
    expect(screen.getByText("Opening Reports")).toBeInTheDocument();
    act(() => arrive(() => <p>Reports content</p>));
    expect(await screen.findByText("Reports content")).toBeInTheDocument();
    // Fetched once: opening it again draws it at once.
    await userEvent.click(screen.getByRole("button", { name: "Overview" }));
    await userEvent.click(await screen.findByRole("button", { name: "Reports" }));
    expect(await screen.findByText("Reports content")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("says a view could not be loaded and offers a reload; a view failing to render still reaches the page's boundary", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    core();
    sign_in_stored();
    fake_gateway(SIGNED_IN);
    const Broken = () => {
      throw new Error("boom");
    };
    render(
      <ErrorBoundary>
        <Shell
          views={{
            Overview: () => <p>Overview content</p>,
            Reports: lazy_view("Reports", () => Promise.reject(new TypeError("Failed to fetch dynamically imported module"))),
            Help: lazy_view("Help", async () => Broken),
          }}
        />
      </ErrorBoundary>,
    );
    await userEvent.click(await screen.findByRole("button", { name: "Reports" }));
    expect(await screen.findByRole("heading", { name: "Reports could not be loaded" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Reports", level: 1 })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reload" })).toBeInTheDocument();
    // The rest of the workspace keeps working.
    await userEvent.click(screen.getByRole("button", { name: "Overview" }));
    expect(await screen.findByText("Overview content")).toBeInTheDocument();
    await userEvent.click(screen.getAllByRole("button", { name: "Help" })[0]);
    expect(await screen.findByRole("heading", { name: "This view could not be displayed" })).toBeInTheDocument();
    error.mockRestore();
  });
});

describe("without the core", () => {
  it("says the page is not connected when the core refuses its token", async () => {
    const fetch = vi.fn(async () => new Response("", { status: 401 })) as unknown as typeof globalThis.fetch;
    set_transport(headless_transport({ token: "wrong", fetch }));
    render(<Shell />);
    expect(await screen.findByRole("heading", { name: "This page is not connected to Pellark" })).toBeInTheDocument();
    expect(fetch).toHaveBeenCalledWith("/events", expect.objectContaining({ headers: { Authorization: "Bearer wrong" } }));
  });
});

describe("ErrorBoundary", () => {
  it("replaces a failed view with the reload screen", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const Broken = () => {
      throw new Error("boom");
    };
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByText("APPLICATION ERROR")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "This view could not be displayed" })).toBeInTheDocument();
    expect(screen.getByText("boom")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reload application" })).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith("Application view failed", expect.anything(), expect.anything());
    error.mockRestore();
  });
});
