// @vitest-environment node
import { describe, expect, it } from "vitest";
import { settings_missing, with_stored_option } from "./projects";

const FULL = { name: "Shop", domain: "https://shop.test", language: "English", market: "Global" };
const NO_FOLDER = { saveToDirectory: false, directory: "" };

describe("project settings", () => {
  it.each([
    ["everything given", FULL, NO_FOLDER, false],
    ["a blank name", { ...FULL, name: "  " }, NO_FOLDER, true],
    ["no market", { ...FULL, market: undefined }, NO_FOLDER, true],
    ["a folder asked for but not chosen", FULL, { saveToDirectory: true, directory: " " }, true],
    ["a folder chosen", FULL, { saveToDirectory: true, directory: "/tmp/x" }, false],
  ])("may be saved unless something is missing: %s", (_name, project, exports, missing) => {
    expect(settings_missing(project, exports)).toBe(missing);
  });

  it("keeps a stored property the account no longer lists, first", () => {
    const listed = [{ value: "sc-domain:a.test", label: "a.test" }];
    expect(with_stored_option(listed, "sc-domain:gone.test")?.map((o) => o.value)).toEqual(["sc-domain:gone.test", "sc-domain:a.test"]);
    expect(with_stored_option(listed, "sc-domain:a.test")).toBe(listed);
    expect(with_stored_option(listed, "")).toBe(listed);
    expect(with_stored_option(null, "sc-domain:gone.test")).toBeNull();
  });
});
