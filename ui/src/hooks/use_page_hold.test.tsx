import { render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, expect, it } from "vitest";
import { usePageHold } from "./use_page_hold";

function Panel() {
  const panel = useRef<HTMLElement>(null);
  usePageHold(panel);
  return <aside ref={panel} tabIndex={-1} data-testid="panel" />;
}

afterEach(() => document.body.replaceChildren());

function page_with_button() {
  const root = document.createElement("div");
  root.id = "root";
  const button = document.createElement("button");
  root.append(button);
  document.body.append(root);
  button.focus();
  return { root, button };
}

it("holds the page while open, focuses the panel, and gives focus back on close", () => {
  const { root, button } = page_with_button();
  const view = render(<Panel />);
  expect(root.hasAttribute("inert")).toBe(true);
  expect(document.activeElement).toBe(view.getByTestId("panel"));
  view.unmount();
  expect(root.hasAttribute("inert")).toBe(false);
  expect(document.activeElement).toBe(button);
});

it("leaves a page another panel holds to that panel", () => {
  const { root } = page_with_button();
  root.setAttribute("inert", "");
  render(<Panel />).unmount();
  expect(root.hasAttribute("inert")).toBe(true);
});
