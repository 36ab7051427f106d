import { describe, expect, it } from "vitest";
import { VIEWS } from "../shell/views";
import { VIEW_COMPONENTS } from "./index";

describe("the view table", () => {
  it("has a component for every view of the navigation and nothing else", () => {
    expect(Object.keys(VIEW_COMPONENTS).sort()).toEqual(VIEWS.map((v) => v.id).sort());
  });
});
