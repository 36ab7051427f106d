// The page's structural checks, proven both ways: they pass on the tree and
// fail on a planted violation.
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";
import { afterAll, describe, expect, it } from "vitest";

const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const CHECK = path.resolve(UI, "../scripts/check-page-imports");
const scratch = mkdtempSync(path.join(tmpdir(), "pellark-page-checks-"));
// One copy of the tree per planted case: removing them all takes a while on
// a busy machine.
afterAll(() => rmSync(scratch, { recursive: true, force: true }), 120_000);

const REACH = "a rendering file may not reach the core but through its use<Name> hook";

function import_check(src: string) {
  return spawnSync(CHECK, [src], { encoding: "utf8" });
}

describe("the import check", () => {
  it("passes on the page's tree", () => {
    const run = import_check(path.join(UI, "src"));
    expect(run.stderr).toBe("");
    expect(run.status).toBe(0);
  });

  it.each([
    ["views/reports/planted.ts", 'import { invoke_command } from "../../api/transport/bridge";', "only api/ may import api/transport/bridge"],
    ["shell/planted.ts", 'import {\n  gateway_request,\n} from "../api/transport/gateway";', "only api/ may import api/transport/gateway"],
    [
      "api/transport/planted.ts",
      'import { list_crawls } from "../crawls";',
      "api/transport/ lies below the rest of api/ and services/ and may not import api/crawls.ts",
    ],
    [
      "api/transport/loader.ts",
      'export { load_projects } from "../../services/loaders";',
      "api/transport/ lies below the rest of api/ and services/ and may not import services/loaders.ts",
    ],
    ["widgets/Cached.tsx", 'import { clear_cache } from "../api/transport/cache";', `${REACH} (widgets/Cached.tsx -> api/transport/cache.ts)`],
    ["lib/cached.ts", 'export { put_result } from "../api/transport/cache";', "may not reach the core (lib/cached.ts -> api/transport/cache.ts)"],
    ["widgets/Planted.tsx", 'import { list_crawls } from "../api/crawls";', `${REACH} (widgets/Planted.tsx -> api/crawls.ts)`],
    [
      "views/reports/components/Card.tsx",
      'import { list_crawls } from "../../../api/crawls";',
      `${REACH} (views/reports/components/Card.tsx -> api/crawls.ts)`,
    ],
    ["views/reports/PlantedView.tsx", 'import { list_crawls } from "../../api/crawls";', `${REACH} (views/reports/PlantedView.tsx -> api/crawls.ts)`],
    ["shell/Mixed.tsx", 'import {\n  type Schedule,\n  list_schedules,\n} from "../api/schedules";', `${REACH} (shell/Mixed.tsx -> api/schedules.ts)`],
    ["views/reports/Lazy.tsx", 'export const load = () => import("../../api/system");', `${REACH} (views/reports/Lazy.tsx -> api/system.ts)`],
    // Reach: through a shared service, a dynamic import of one, a widget, or a re-export.
    [
      "views/reports/Through.tsx",
      'import { load_projects } from "../../services/loaders";',
      `${REACH} (views/reports/Through.tsx -> services/loaders.ts -> api/`,
    ],
    [
      "views/reports/LazyThrough.tsx",
      'export const run = () => import("../../services/pipeline");',
      `${REACH} (views/reports/LazyThrough.tsx -> services/pipeline.ts -> api/`,
    ],
    ["widgets/Writer.tsx", 'import { write_export } from "../services/export";', `${REACH} (widgets/Writer.tsx -> services/export.ts -> api/`],
    [
      "views/reports/components/Again.tsx",
      'export * from "../../../services/loaders";',
      `${REACH} (views/reports/components/Again.tsx -> services/loaders.ts -> api/`,
    ],
    [
      "analysis/planted.ts",
      'import { list_crawls } from "../api/crawls";\nexport const crawls = list_crawls;',
      "may not reach the core (analysis/planted.ts -> api/crawls.ts)",
    ],
    [
      "lib/planted_reach.ts",
      'export { load_project } from "../services/loaders";',
      "may not reach the core (lib/planted_reach.ts -> services/loaders.ts -> api/",
    ],
    ["views/reports/Planted.ts", 'export { severity } from "../overview/health";', "view reports may not import view overview"],
    [
      "views/index.ts",
      'import { HelpView } from "./help/HelpView";\nexport const VIEW_COMPONENTS = { Help: HelpView };',
      "a view is registered by a dynamic import(), not a static import of views/help/HelpView.tsx",
    ],
    ["views/reports/use_planted.ts", "export const stop = setInterval(() => {}, 1000);", "loops go through lib/poll.ts (start_poll), not setInterval"],
    [
      "views/reports/components/Html.tsx",
      "export const Html = (p: { html: string }) => <div dangerouslySetInnerHTML={{ __html: p.html }} />;",
      "markup may not be written",
    ],
    ["lib/planted.ts", "export const put = (e: HTMLElement, t: string) => {\n  e.innerHTML = t;\n};", "markup may not be written"],
    ["shell/planted.ts", 'export const add = (e: HTMLElement, t: string) => e.insertAdjacentHTML("beforeend", t);', "markup may not be written"],
  ])("fails on %s", (file, text, message) => {
    const src = path.join(scratch, file.replace(/\W/g, "_"));
    cpSync(path.join(UI, "src"), src, { recursive: true });
    mkdirSync(path.dirname(path.join(src, file)), { recursive: true });
    writeFileSync(path.join(src, file), `${text}\n`);
    const run = import_check(src);
    expect(run.status).toBe(1);
    expect(run.stderr).toContain(`${file}: ${message}`);
  });

  it("lets a view file import a type from api/, erased from the build", () => {
    const src = path.join(scratch, "type_only");
    cpSync(path.join(UI, "src"), src, { recursive: true });
    writeFileSync(
      path.join(src, "views/reports/Typed.tsx"),
      'import type { StoredReport } from "../../api/reports";\nimport { type Schedule } from "../../api/schedules";\nexport const name = (r: StoredReport, s: Schedule) => r.name ?? s;\n',
    );
    const run = import_check(src);
    expect(run.stderr).toBe("");
    expect(run.status).toBe(0);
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
  }, 600_000);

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
