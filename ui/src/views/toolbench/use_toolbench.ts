// The Toolbench's state: the project, the latest crawl's rows and the saved
// extraction schemas; the shared URL text; the inspection run, the schema
// actions and the visual picker.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { capture_url_screenshot, inspect_url_with_script } from "../../api/crawl_tools";
import { delete_extraction_schema, list_extraction_schemas, save_extraction_schema, type ExtractionSchema } from "../../api/extraction_schemas";
import { useAsync, useBusy, useCrawlRead, useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { yield_to_page } from "../../lib/pages";
import { regex_runner, type RegexAnswer } from "../../lib/regex_runner";
import { drop_remote_results } from "../../api/transport/cache";
import { stream_crawl_fields, when_cancelled, type FieldReadOptions } from "../../services/crawl_fields";
import { newest_crawl_view } from "../../services/loaders";
import {
  EXTRACTION_TYPES,
  expression_error,
  failed_result,
  inspect_result,
  inspection_args,
  regex_run_args,
  url_lines,
  type ExtractionType,
  type InspectResult,
} from "./extraction";
import { number_links, UrlNumbers, type GraphRow } from "./graph";
import type { MapRow, SitemapRow } from "./migration";
import { sanitise_preview } from "./picker";

export const MAX_SCHEMA_NAME = 120;

// The fields of the latest crawl's rows the graph, the migration map and the
// sitemap read.
export const TOOLBENCH_FIELDS = ["url", "title", "status", "contentType", "depth", "inlinks", "indexability", "outgoingUrls", "canonical"] as const;
export type ToolbenchRow = GraphRow & MapRow & SitemapRow;

// Rows numbered in one task: a run of 500 realistic rows names about 45,000
// links, a few hundred ms of numbering on a loaded machine.
const NUMBERED_ROWS_A_TASK = 100;

// The latest crawl's rows, each run's outgoing links turned into numbers as
// it arrives, a slice of rows a task (the texts of a run are dropped with it).
async function load_toolbench_rows(projectId: string, options: FieldReadOptions): Promise<ToolbenchRow[]> {
  const newest = await newest_crawl_view(projectId);
  if (!newest) return [];
  const numbers = new UrlNumbers();
  const rows: ToolbenchRow[] = [];
  await stream_crawl_fields(
    newest.id,
    TOOLBENCH_FIELDS,
    async (run) => {
      for (let at = 0; at < run.length; at += NUMBERED_ROWS_A_TASK) {
        if (at > 0) await yield_to_page();
        rows.push(...number_links(run.slice(at, at + NUMBERED_ROWS_A_TASK), numbers));
      }
    },
    options,
  );
  return rows;
}

export interface Picker {
  html: string;
  screenshot: string;
  screenshotError: string;
}

export function useToolbench(projectId: string) {
  const live = useMounted();
  const [error, setError] = useState("");
  const report = useCallback((failure: unknown) => live.current && setError(error_text(failure)), [live]);
  // A stopped read leaves the crawl tools without rows (a part of the crawl
  // would map and list the site wrongly); the URL tools stay usable.
  const read = useCrawlRead();

  const opened = useAsync(
    async (signal) => {
      if (!projectId) return { rows: [] as ToolbenchRow[], schemas: [] as ExtractionSchema[] };
      const [rows, schemas] = await Promise.all([
        read.run((options) => load_toolbench_rows(projectId, options), signal).catch(when_cancelled([] as ToolbenchRow[])),
        list_extraction_schemas(projectId),
      ]);
      return { rows, schemas: Array.isArray(schemas) ? schemas : [] };
    },
    [projectId],
  );
  const rows = opened.data?.rows ?? [];
  const schemas = opened.data?.schemas ?? [];

  const [urlText, setUrlText] = useState("");
  const [type, setType] = useState<ExtractionType>("css");
  const [expression, setExpression] = useState("title");
  const [results, setResults] = useState<InspectResult[]>([]);
  const [processing, setProcessing] = useState(0);
  const [schemaId, setSchemaId] = useState("");
  const [schemaName, setSchemaName] = useState("");
  const [picker, setPicker] = useState<Picker | null>(null);
  const [picking, setPicking] = useState(false);
  const [schemaBusy, runSchema] = useBusy(report);

  const expressionError = useMemo(() => expression_error(type, expression), [type, expression]);

  // A regular expression runs in a worker with a time limit; the run ends
  // with the view.
  const regex = useMemo(() => regex_runner(), []);
  useEffect(() => () => regex.stop(), [regex]);
  const run = useRef(0);

  // Each URL in turn; the table grows after each one. Cancel ends the run
  // after the URL in progress (a regular expression at once).
  const inspect = useCallback(async () => {
    const urls = url_lines(urlText);
    if (!urls.length || processing) return;
    const used = { type, expression };
    const mine = ++run.current;
    const current = () => live.current && run.current === mine;
    setError("");
    setResults([]);
    setProcessing(urls.length);
    const args = inspection_args(used.type, used.expression);
    for (const url of urls) {
      let line: InspectResult;
      try {
        const inspection = await inspect_url_with_script(url, args.renderJavascript, args.extractionScript);
        if (!current()) return;
        let matches: RegexAnswer | undefined;
        if (used.type === "regex") matches = await regex.run(...regex_run_args(inspection, used.expression));
        if (!current()) return;
        line = inspect_result(url, inspection, used.type, used.expression, matches);
      } catch (failure) {
        line = failed_result(url, error_text(failure));
      }
      if (!current()) return;
      setResults((lines) => [...lines, line]);
    }
    setProcessing(0);
  }, [urlText, processing, type, expression, live, regex]);

  const cancel = useCallback(() => {
    run.current++;
    regex.stop();
    setProcessing(0);
  }, [regex]);

  const reloadSchemas = async () => {
    drop_remote_results(`extraction-schemas:${projectId}`);
    const list = await list_extraction_schemas(projectId);
    opened.set((current) => ({ rows: current?.rows ?? [], schemas: Array.isArray(list) ? list : [] }));
  };

  const chooseSchema = (id: string) => {
    setSchemaId(id);
    const schema = schemas.find((s) => String(s.id) === id);
    if (!schema) return;
    setSchemaName(schema.name);
    setType(EXTRACTION_TYPES.some((t) => t.value === schema.mode) ? schema.mode : "css");
    setExpression(schema.expression);
  };

  const saveSchema = () =>
    runSchema(async () => {
      setError("");
      if (!projectId) throw new Error("Select a project before saving an extraction schema.");
      const saved = await save_extraction_schema({ projectId: Number(projectId), name: schemaName.trim(), mode: type, expression: expression.trim() });
      await reloadSchemas();
      if (live.current && saved) setSchemaId(String(saved.id));
    });

  const deleteSchema = () =>
    runSchema(async () => {
      if (!schemaId) return;
      setError("");
      await delete_extraction_schema(schemaId);
      await reloadSchemas();
      if (!live.current) return;
      setSchemaId("");
      setSchemaName("");
    });

  // The rendered page made inert beside its screenshot; a screenshot that
  // cannot be taken leaves the preview usable.
  const openPicker = async () => {
    const [url] = url_lines(urlText, 1);
    if (!url) {
      setError("Enter at least one URL for the visual picker.");
      return;
    }
    if (picking) return;
    setError("");
    setPicking(true);
    const [inspected, shot] = await Promise.allSettled([inspect_url_with_script(url, true, null), capture_url_screenshot(url)]);
    if (!live.current) return;
    setPicking(false);
    if (inspected.status === "rejected") {
      setError(error_text(inspected.reason));
      return;
    }
    const { renderedHtml, sourceHtml, finalUrl } = inspected.value;
    setPicker({
      html: sanitise_preview(renderedHtml || sourceHtml, finalUrl || url),
      screenshot: shot.status === "fulfilled" && typeof shot.value === "string" && shot.value.startsWith("data:image/") ? shot.value : "",
      screenshotError: shot.status === "rejected" ? error_text(shot.reason) : "",
    });
  };

  const pick = (selector: string) => {
    setType("css");
    setExpression(selector);
  };

  const loadError = opened.error !== undefined ? error_text(opened.error) : "";
  return {
    loading: opened.loading && !opened.data,
    read,
    rows,
    schemas,
    error: error || loadError,
    setError,
    urlText,
    setUrlText,
    extraction: { type, setType, expression, setExpression, expressionError },
    results,
    processing,
    inspect,
    cancel,
    schema: { id: schemaId, name: schemaName, setName: (n: string) => setSchemaName(n.slice(0, MAX_SCHEMA_NAME)), choose: chooseSchema, busy: schemaBusy },
    saveSchema,
    deleteSchema,
    picker,
    picking,
    openPicker,
    closePicker: () => setPicker(null),
    pick,
  };
}
