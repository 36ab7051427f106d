import { useState } from "react";
import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Select, list_placement, type SelectOption } from "./Select";

const OPTIONS: SelectOption[] = [
  { value: "a", label: "Alpha", description: "First" },
  { value: "b", label: "Beta" },
  { value: "c", label: "Gamma" },
];

function Harness({ options = OPTIONS, initial = "" }: { options?: SelectOption[]; initial?: string }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <Select label="Letter" value={value} options={options} onChange={setValue} />
      <output>{value}</output>
      <button type="button">elsewhere</button>
    </>
  );
}

describe("Select", () => {
  it("shows the chosen label, else the value, else the placeholder", () => {
    const { rerender } = render(<Select label="L" value="b" options={OPTIONS} onChange={() => {}} />);
    expect(screen.getByRole("combobox", { name: "L" })).toHaveTextContent("Beta");
    rerender(<Select label="L" value="zz" options={OPTIONS} onChange={() => {}} />);
    expect(screen.getByRole("combobox")).toHaveTextContent("zz");
    rerender(<Select label="L" value="" options={OPTIONS} onChange={() => {}} />);
    expect(screen.getByRole("combobox")).toHaveTextContent("Select an option");
  });

  it("is driven by the keyboard: open, move clamped, choose, Escape", async () => {
    const user = userEvent.setup({ delay: null });
    render(<Harness initial="b" />);
    const box = screen.getByRole("combobox", { name: "Letter" });
    box.focus();
    await user.keyboard("{Enter}");
    expect(box).toHaveAttribute("aria-expanded", "true");
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.getAttribute("aria-selected"))).toEqual(["false", "true", "false"]);
    expect(box.getAttribute("aria-activedescendant")).toBe(options[1].id);
    await user.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}");
    expect(box.getAttribute("aria-activedescendant")).toBe(options[2].id); // clamped at the end
    await user.keyboard(" ");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.querySelector("output")).toHaveTextContent("c");

    await user.keyboard("{ArrowUp}"); // opens on the chosen one
    await user.keyboard("{ArrowUp}{ArrowUp}{ArrowUp}{ArrowUp}");
    expect(box.getAttribute("aria-activedescendant")).toBe(screen.getAllByRole("option")[0].id);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.querySelector("output")).toHaveTextContent("c");
  });

  it("chooses with the pointer and closes on a press outside", async () => {
    const user = userEvent.setup({ delay: null });
    render(<Harness />);
    await user.click(screen.getByRole("combobox"));
    expect(screen.getByRole("option", { name: /Alpha/ })).toHaveTextContent("First");
    await user.click(screen.getByRole("option", { name: "Beta" }));
    expect(document.querySelector("output")).toHaveTextContent("b");
    await user.click(screen.getByRole("combobox"));
    await user.click(screen.getByRole("button", { name: "elsewhere" }));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("reports the chosen option chosen again only when asked to", async () => {
    const user = userEvent.setup({ delay: null });
    for (const rechoose of [false, true]) {
      const chosen: string[] = [];
      const { unmount } = render(<Select label="Saved" value="b" options={OPTIONS} onChange={(v) => chosen.push(v)} rechoose={rechoose} />);
      await user.click(screen.getByRole("combobox"));
      await user.click(screen.getByRole("option", { name: "Beta" }));
      screen.getByRole("combobox").focus();
      await user.keyboard("{Enter}{Enter}");
      await user.click(screen.getByRole("combobox"));
      await user.click(screen.getByRole("option", { name: "Gamma" }));
      expect(chosen).toEqual(rechoose ? ["b", "b", "c"] : ["c"]);
      unmount();
    }
  });

  it("says when there is nothing to choose", async () => {
    const user = userEvent.setup({ delay: null });
    render(<Harness options={[]} />);
    await user.click(screen.getByRole("combobox"));
    expect(screen.getByRole("listbox")).toHaveTextContent("No options available");
    await user.keyboard("{Enter}");
    expect(document.querySelector("output")).toHaveTextContent("");
  });

  it.each([
    ["room below", 800, { top: 100, bottom: 136 }, { top: 143, maxHeight: 320 }],
    ["little room below, more above", 800, { top: 700, bottom: 736 }, { bottom: 107, maxHeight: 320 }],
    ["little room either way, less above", 200, { top: 10, bottom: 46 }, { top: 53, maxHeight: 139 }],
    ["tight above", 400, { top: 250, bottom: 286 }, { bottom: 157, maxHeight: 235 }],
    ["tiny window", 150, { top: 20, bottom: 56 }, { top: 63, maxHeight: 120 }],
  ])("places the list: %s", (_name, height, rect, expected) => {
    const placed = list_placement({ ...rect, left: 10, width: 200 }, height);
    expect(placed).toMatchObject({ position: "fixed", left: 10, minWidth: 200, ...expected });
    expect("top" in placed && "bottom" in placed).toBe(false);
  });
});
