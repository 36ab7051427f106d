// The page's linter, proven both ways: it passes on the tree and fails on
// a planted violation of each of its rules.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ESLint, type Linter } from "eslint";
import { describe, expect, it } from "vitest";

const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

// The boundaries, checked on a planted file's text as if it stood at `file`
// in ui/src (nothing is written there): its imports resolve against the real
// tree. The rules that need the project's types are left out, as a file the
// project does not know has none.
const boundaries = new ESLint({
  cwd: UI,
  overrideConfig: { languageOptions: { parserOptions: { projectService: false } } },
  ruleFilter: ({ ruleId }) => !ruleId.startsWith("@typescript-eslint/"),
});
async function boundary_problems(file: string, text: string): Promise<string[]> {
  const [result] = await boundaries.lintText(`${text}\n`, { filePath: path.join(UI, "src", file) });
  return result.messages.map((m: Linter.LintMessage) => `${m.ruleId ?? "parse"}: ${m.message}`);
}

const REACH = "boundaries/dependencies: may not reach the core (by importing";
const PURE = "boundaries/dependencies: analysis/ and lib/ import only each other";
const MARKUP = "no-restricted-syntax: markup may not be written";
const TIMEOUT = "no-restricted-globals: Unexpected use of 'setTimeout'";

describe("the boundary rules", () => {
  it.each([
    // The clients of the core and the gateway belong to api/; api/transport/ is its lower layer.
    ["views/reports/planted.ts", 'import { invoke_command } from "../../api/transport/bridge";', "only api/ may import src/api/transport/bridge.ts"],
    ["shell/planted.ts", 'import {\n  gateway_request,\n} from "../api/transport/gateway";', "only api/ may import src/api/transport/gateway.ts"],
    [
      "api/transport/planted.ts",
      'import { list_crawls } from "../crawls";',
      "api/transport/ lies below the rest of api/ and services/ and may not import src/api/crawls.ts",
    ],
    ["api/transport/loader.ts", 'export { load_projects } from "../../services/loaders";', "may not import src/services/loaders.ts"],
    // A rendering file reaches the core only through its hook: not directly, in
    // any spelling of an import, nor through a module that calls the core.
    ["widgets/Cached.tsx", 'import { clear_cache } from "../api/transport/cache";', `${REACH} src/api/transport/cache.ts)`],
    ["widgets/Planted.tsx", 'import { list_crawls } from "../api/crawls";', `${REACH} src/api/crawls.ts)`],
    ["views/reports/components/Card.tsx", 'import { list_crawls } from "../../../api/crawls";', `${REACH} src/api/crawls.ts)`],
    ["shell/Mixed.tsx", 'import {\n  type Schedule,\n  list_schedules,\n} from "../api/schedules";', `${REACH} src/api/schedules.ts)`],
    ["views/reports/Lazy.tsx", 'export const load = () => import("../../api/system");', `${REACH} src/api/system.ts)`],
    ["views/reports/Suffixed.tsx", 'import { list_crawls } from "../../api/crawls.js";', `${REACH} src/api/crawls.ts)`],
    ["views/reports/Both.tsx", 'import notice, { notify_error } from "../../api/notice";', `${REACH} src/api/notice.ts)`],
    ["views/reports/Everything.tsx", 'export * as crawls from "../../api/crawls";', `${REACH} src/api/crawls.ts)`],
    ["views/reports/Through.tsx", 'import { load_projects } from "../../services/loaders";', `${REACH} src/services/loaders.ts)`],
    ["views/reports/LazyThrough.tsx", 'export const run = () => import("../../services/pipeline");', `${REACH} src/services/pipeline.ts)`],
    ["widgets/Writer.tsx", 'import { write_export } from "../services/export";', `${REACH} src/services/export.ts)`],
    ["views/reports/components/Again.tsx", 'export * from "../../../services/loaders";', `${REACH} src/services/loaders.ts)`],
    ["views/overview/Loading.tsx", 'import { load_overview } from "./load";', `${REACH} src/views/overview/load.ts)`],
    [
      "views/reports/use_crawls.ts",
      'export { list_crawls, load_crawl_fields } from "../../api/crawls";',
      "a hook module calls the core inside a hook; it does not re-export src/api/crawls.ts",
    ],
    // analysis/ and lib/ never reach api/, by any chain.
    ["analysis/planted.ts", 'import { list_crawls } from "../api/crawls";\nexport const crawls = list_crawls;', `${PURE}, not src/api/crawls.ts`],
    ["lib/cached.ts", 'export { put_result } from "../api/transport/cache";', `${PURE}, not src/api/transport/cache.ts`],
    ["lib/planted_reach.ts", 'export { load_project } from "../services/loaders";', `${PURE}, not src/services/loaders.ts`],
    ["lib/planted_hook.ts", 'export { useCrawlRead } from "../hooks/use_crawl_read";', `${PURE}, not src/hooks/use_crawl_read.ts`],
    // No view reaches another: not directly, not through the view table, the
    // shell that mounts views, or a shared module.
    ["views/reports/Planted.ts", 'export { severity } from "../overview/health";', "view reports may not import src/views/overview/health.ts"],
    ["views/reports/table.ts", 'export { VIEW_COMPONENTS } from "../index";', "view reports may not import src/views/index.ts"],
    ["views/reports/Framed.tsx", 'import { ViewLoader } from "../../shell/Layout";', "view reports may not import src/shell/Layout.tsx"],
    [
      "widgets/Shared.tsx",
      'export { OverviewView } from "../views/overview/OverviewView";',
      "a shared module may not import src/views/overview/OverviewView.tsx",
    ],
    // The view table reaches views by import() only, and import() names a plain string.
    [
      "views/index.ts",
      'import { HelpView } from "./help/HelpView";\nexport const VIEW_COMPONENTS = { Help: HelpView };',
      "a view is registered by a dynamic import(), not a static import of src/views/help/HelpView.tsx",
    ],
    [
      "views/reports/Templated.tsx",
      "export const load = () => import(`../../api/system`);",
      "no-restricted-syntax: import() names its module as a plain string",
    ],
    // An import that resolves to nothing fails.
    ["views/reports/Missing.tsx", 'import { gone } from "./no_such_module";', "import-x/no-unresolved"],
    // Loops run through lib/poll.ts.
    ["views/reports/use_planted.ts", "export const stop = setInterval(() => {}, 1000);", "no-restricted-globals: Unexpected use of 'setInterval'"],
    ["views/reports/use_ticker.ts", "export const stop = window.setInterval(() => {}, 1000);", "no-restricted-properties: 'window.setInterval' is restricted"],
    ["views/reports/use_tick.ts", "export function tick(): void {\n  setTimeout(tick, 1000);\n}", TIMEOUT],
    [
      "views/reports/use_wait.ts",
      "export async function wait(ready: () => boolean): Promise<void> {\n  while (!ready()) await new Promise((r) => setTimeout(r, 500));\n}",
      TIMEOUT,
    ],
    [
      "views/reports/use_nap.ts",
      'import { sleep } from "../../lib/poll";\nexport async function wait(ready: () => boolean): Promise<void> {\n  while (!ready()) await sleep(500);\n}',
      "no-restricted-imports: 'sleep' import from '../../lib/poll' is restricted",
    ],
    // Markup never reaches the live document as text.
    ["views/reports/components/Html.tsx", "export const Html = (p: { html: string }) => <div dangerouslySetInnerHTML={{ __html: p.html }} />;", MARKUP],
    ["lib/planted.ts", "export const put = (e: HTMLElement, t: string) => {\n  e.innerHTML = t;\n};", MARKUP],
    ["shell/planted.ts", 'export const add = (e: HTMLElement, t: string) => e.insertAdjacentHTML("beforeend", t);', MARKUP],
  ])("fail on %s: %s", async (file, text, message) => {
    expect((await boundary_problems(file, text)).join("\n")).toContain(message);
  });

  it("let a rendering file import types from api/ (erased from the build), and the view table import views lazily", async () => {
    const typed =
      'import type { StoredReport } from "../../api/reports";\nimport { type Schedule } from "../../api/schedules";\nexport const name = (r: StoredReport, s: Schedule) => r.name ?? s;';
    expect(await boundary_problems("views/reports/Typed.tsx", typed)).toEqual([]);
    const lazy = 'export const load = () => import("./help/HelpView").then((m) => m.HelpView);';
    expect(await boundary_problems("views/index.ts", lazy)).toEqual([]);
  });
});

describe("the linter", () => {
  // One linter for both cases, in this process: the project's types are read
  // once, not once per run of the command.
  const eslint = new ESLint({ cwd: UI });
  const report = async (results: ESLint.LintResult[]) => (await eslint.loadFormatter("stylish")).format(results);

  it("passes on the page's tree", async () => {
    // As `eslint --max-warnings 0 src`: no error and no warning.
    expect(await report(await eslint.lintFiles(["src"]))).toBe("");
  }, 900_000);

  it("fails on a hook called conditionally, an incomplete effect and promises nobody waits for", async () => {
    // Linted as the text of a file of the tree (the typed rules need a file the
    // project knows): nothing is written into ui/src.
    const planted = [
      'import { useEffect, useState } from "react";',
      "async function save(): Promise<void> {}",
      "export function Planted(props: { on: boolean; id: string }) {",
      "  if (props.on) useState(0);",
      "  useEffect(() => console.log(props.id), []);",
      "  save();",
      "  return <button onClick={save}>Save</button>;",
      "}",
      "",
    ].join("\n");
    const results = await eslint.lintText(planted, { filePath: path.join(UI, "src/main.tsx") });
    expect(results[0].errorCount).toBeGreaterThan(0);
    const text = await report(results);
    for (const rule of [
      "react-hooks/rules-of-hooks",
      "react-hooks/exhaustive-deps",
      "@typescript-eslint/no-floating-promises",
      "@typescript-eslint/no-misused-promises",
    ])
      expect(text).toContain(rule);
  }, 300_000);
});
