// The page's boundaries, as lint rules over src/ (tests excepted). Imports are
// resolved as TypeScript and Vite resolve them (a `.js` suffix, a folder's
// index, an `import()`), and an import that resolves to nothing is an error.
// A type-only import (`import type ...`, `import { type A, type B }`) is
// erased from the build and is no dependency. Each boundary is a rule on the
// module's own imports, laid out so that no chain of imports can cross it:
//   - only api/ (and the entry main.tsx) imports the core's and the gateway's
//     clients, api/transport/bridge.ts and api/transport/gateway.ts;
//   - api/transport/ (the clients, the result cache) is api/'s lower layer: it
//     never imports the rest of api/ or services/;
//   - analysis/ and lib/ (with records.ts and config.ts) import only each
//     other, so they never reach api/;
//   - only api/, a hook module (hooks/, use_*.ts), main.tsx and the core
//     callers named below import api/ or a core caller: a rendering file
//     (.tsx) reaches the core through its use<Name> hook, and a hook module
//     calls the core itself rather than re-exporting api/;
//   - a view (views/<name>/) imports no other view, no view table and nothing
//     that mounts views (shell/, main.tsx), and no shared module imports a
//     view, so no view reaches another one;
//   - the view table (views/index.ts) reaches each view only by a dynamic
//     import(), so that no view's code joins the page's start; an import()
//     names its module as a plain string, so that it can be followed;
//   - loops run through lib/poll.ts (start_poll, wait_until, the usePoll
//     hook): setInterval is its own, a setTimeout only the named one-shot
//     delays', and sleep() only the waits handed to wait_until;
//   - markup never reaches the live document as text: no
//     dangerouslySetInnerHTML, innerHTML/outerHTML assignment,
//     insertAdjacentHTML or document.write (outside HTML is parsed with
//     DOMParser, or shown in a sandboxed frame).
import { readdirSync } from "node:fs";
import path from "node:path";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";

const SOURCES = ["src/**/*.{ts,tsx}"];
const TESTS = ["src/**/*.test.{ts,tsx}", "src/test/**"];

// The one-shot delays that may call setTimeout: each fires once and is
// cleared when its owner goes away; none re-arms itself.
const ONE_SHOT_DELAYS = [
  "src/lib/regex_runner.ts", // an expression's time limit
  "src/lib/pages.ts", // yielding to the page between pages of a list
  "src/api/transport/bridge.ts", // the event stream's reconnection back-off
  "src/api/transport/gateway.ts", // a request's time-out
  "src/services/updater.ts", // the update check's time-out, its notice's reset
  "src/widgets/NoticeBar.tsx", // a success notice's display time
  "src/views/account/use_settings_tab.ts", // "Saved"'s display time
  "src/views/ai_analysis/retest.ts", // a retest's time-out
  "src/views/autopilot/use_autopilot.ts", // saving after typing stops
  "src/views/requirements/use_requirements.ts", // filing after a quiet period
  "src/views/site_crawl/review/ResultsTable.tsx", // searching after typing stops
];
// The waits handed to wait_until (which loops) as its injectable pause.
const WAIT_UNTIL_PAUSES = ["src/services/pipeline.ts", "src/services/scheduler.ts", "src/shell/use_background.ts"];
const LOOP_OWNER = "src/lib/poll.ts";
// The modules outside api/ and the hook modules that call the core: the
// services that load, crawl, export and analyse, the shell's session and
// project list, and the loaders that a view's hook calls. A module that
// imports one of them calls the core too, so it is one of them, api/, a hook
// module or main.tsx; a rendering file (.tsx) never is.
const CORE_CALLERS = [
  "src/services/{crawl_defaults,crawl_fields,crawl_pages,export,loaders,pipeline,rule_refresh}.ts",
  "src/shell/{projects,session}.ts",
  "src/views/*/load.ts",
  "src/views/ai_analysis/evidence.ts",
  "src/views/help/help_load.ts",
  "src/views/overview/complete_analysis.ts",
  "src/views/site_crawl/crawl_poll.ts",
  "src/views/site_crawl/review/crawl_export.ts",
];

const TIMERS = {
  setInterval: "loops run through lib/poll.ts (start_poll, or usePoll in a component), not setInterval",
  setTimeout:
    "timers run through lib/poll.ts (start_poll, wait_until, usePoll): a setTimeout that re-arms or waits in a loop is a poll of its own (a one-shot delay is named in ui/boundaries.js)",
};
const SLEEP = "waiting in a loop goes through wait_until or start_poll (lib/poll.ts), not sleep()";

function timer_rules(allowed) {
  const names = Object.keys(TIMERS).filter((name) => !allowed.includes(name));
  // A rule left with no options is turned off: a severity alone would keep
  // the options of the configuration above.
  const rule = (options) => (options.length ? ["error", ...options] : "off");
  return {
    "no-restricted-globals": rule(names.map((name) => ({ name, message: TIMERS[name] }))),
    "no-restricted-properties": rule(
      names.flatMap((property) => ["window", "globalThis", "self"].map((object) => ({ object, property, message: TIMERS[property] }))),
    ),
    "no-restricted-imports": rule(
      allowed.includes("sleep") ? [] : [{ patterns: [{ regex: "(^|/)poll(\\.[jt]s)?$", importNames: ["sleep"], message: SLEEP }] }],
    ),
  };
}

const MARKUP = "markup may not be written into the live document";
const SYNTAX = [
  { selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']", message: `${MARKUP} (dangerouslySetInnerHTML)` },
  { selector: "AssignmentExpression > MemberExpression.left[property.name=/^(inner|outer)HTML$/]", message: `${MARKUP} (innerHTML/outerHTML)` },
  { selector: "CallExpression[callee.property.name='insertAdjacentHTML']", message: `${MARKUP} (insertAdjacentHTML)` },
  { selector: "CallExpression[callee.object.name='document'][callee.property.name=/^write(ln)?$/]", message: `${MARKUP} (document.write)` },
  { selector: "ImportExpression[source.type!='Literal']", message: "import() names its module as a plain string, so that its boundaries can be checked" },
];

// Each file's categories (a file has every one whose pattern it matches).
function categories(root) {
  const views = readdirSync(path.join(root, "src/views"), { withFileTypes: true }).filter((entry) => entry.isDirectory());
  return [
    { pattern: "src/**", category: "page" },
    { pattern: "src/api/transport/{bridge,gateway}.ts", category: "client" },
    { pattern: "src/api/transport/**", category: "transport" },
    { pattern: "src/api/**", category: "api" },
    { pattern: "src/services/**", category: "services" },
    ...CORE_CALLERS.map((pattern) => ({ pattern, category: "caller" })),
    { pattern: "src/{analysis/**,lib/**,records.ts,config.ts}", category: "pure" },
    { pattern: "src/{hooks/**,**/use_*.ts}", category: "hook" },
    { pattern: "src/views/index.ts", category: "view-table" },
    { pattern: "src/views/*/**", category: "view" },
    ...views.map((view) => ({ pattern: `src/views/${view.name}/**`, category: `view:${view.name}` })),
    { pattern: "src/{shell/**,main.tsx}", category: "mount" },
    { pattern: "src/main.tsx", category: "main" },
  ];
}

// When several policies match one import, the last one decides (and gives
// the message): the narrower boundaries come after the broad one.
const of = (query) => ({ file: { categories: query } });
const value = (policy) => ({ ...policy, dependency: { kind: "value", ...policy.dependency } });

function policies(view_names) {
  return [
    {
      from: of("transport"),
      disallow: { to: of({ anyOf: ["api", "services"], noneOf: ["transport"] }) },
      message: "api/transport/ lies below the rest of api/ and services/ and may not import {{ to.file.path }}",
    },
    {
      from: of({ noneOf: ["api", "caller", "hook", "main"] }),
      disallow: { to: of({ anyOf: ["api", "caller"] }) },
      message:
        "may not reach the core (by importing {{ to.file.path }}): only api/, a use<Name> hook module and the core callers named in boundaries.js import it",
    },
    {
      from: of("hook"),
      disallow: { to: of("api") },
      dependency: { nodeKind: "export" },
      message: "a hook module calls the core inside a hook; it does not re-export {{ to.file.path }}",
    },
    { from: of({ noneOf: ["api", "main"] }), disallow: { to: of("client") }, message: "only api/ may import {{ to.file.path }}" },
    { from: of("pure"), disallow: { to: of({ noneOf: ["pure"] }) }, message: "analysis/ and lib/ import only each other, not {{ to.file.path }}" },
    ...view_names.map((view) => ({
      from: of(`view:${view}`),
      disallow: { to: of({ anyOf: ["view", "view-table", "mount"], noneOf: [`view:${view}`] }) },
      message: `view ${view} may not import {{ to.file.path }}: no view reaches another`,
    })),
    {
      from: of({ noneOf: ["view", "view-table", "mount"] }),
      disallow: { to: of({ anyOf: ["view", "view-table"] }) },
      message: "a shared module may not import {{ to.file.path }}: a view would reach another view through it",
    },
    {
      from: of("view-table"),
      disallow: { to: of("view") },
      dependency: { nodeKind: ["import", "export", "require"] },
      message: "a view is registered by a dynamic import(), not a static import of {{ to.file.path }}",
    },
  ].map(value);
}

// An import declaration is a value dependency unless every name it imports
// is a type (`import type`, or `import { type A }` alone): the build erases it.
const IMPORT_NODES = [
  {
    selector:
      "ImportDeclaration:not([importKind=type]):matches([specifiers.length=0], :has(ImportSpecifier[importKind=value]), :has(ImportDefaultSpecifier), :has(ImportNamespaceSpecifier)) > Literal",
    kind: "value",
    name: "import",
  },
  {
    selector:
      "ImportDeclaration:matches([importKind=type], :not([specifiers.length=0]):not(:has(ImportSpecifier[importKind=value])):not(:has(ImportDefaultSpecifier)):not(:has(ImportNamespaceSpecifier))) > Literal",
    kind: "type",
    name: "import",
  },
];

export function boundary_configs({ root, plugins }) {
  const files = categories(root);
  const view_names = files.flatMap((entry) => (entry.category.startsWith("view:") ? [entry.category.slice(5)] : []));
  const resolver = { typescript: { project: path.join(root, "tsconfig.json") } };
  return [
    {
      files: SOURCES,
      ignores: TESTS,
      plugins,
      settings: {
        "import/resolver": resolver,
        "boundaries/legacy-templates": false,
        "import-x/resolver-next": [createTypeScriptImportResolver({ project: path.join(root, "tsconfig.json") })],
        "boundaries/root-path": root,
        "boundaries/elements": [],
        "boundaries/files": files,
        "boundaries/dependency-nodes": ["export", "dynamic-import", "require"],
        "boundaries/additional-dependency-nodes": IMPORT_NODES,
      },
      rules: {
        "import-x/no-unresolved": "error",
        "boundaries/dependencies": ["error", { default: "allow", checkUnknownLocals: true, checkInternals: true, policies: policies(view_names) }],
        "no-restricted-syntax": ["error", ...SYNTAX],
        ...timer_rules([]),
      },
    },
    { files: ONE_SHOT_DELAYS, ignores: TESTS, rules: timer_rules(["setTimeout"]) },
    { files: WAIT_UNTIL_PAUSES, ignores: TESTS, rules: timer_rules(["sleep"]) },
    { files: [LOOP_OWNER], rules: timer_rules(Object.keys(TIMERS).concat("sleep")) },
  ];
}
