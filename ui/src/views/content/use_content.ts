// The Content view's state: the draft and its inputs, AI generation, the
// publishing gates, saved versions and CMS drafts.
import { useCallback, useEffect, useMemo, useState } from "react";
import { generate_text, list_content, publish_content, save_content, type ContentDocument } from "../../api/content";
import { useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { load_latest_crawl_rows } from "../../services/loaders";
import {
  PUBLISH_BLOCKED,
  REPAIR_TASK,
  generation_context,
  inventory_text,
  publishing_gates,
  CRAWL_PAGE_FIELDS,
  repair_instruction,
  type CrawlPage,
} from "./gates";

export type Message = { text: string; kind: "error" | "success" } | null;

export function useContent(projectId: string) {
  const live = useMounted();
  const [topic, setTopic] = useState("");
  const [draft, setDraft] = useState("");
  const [stage, setStage] = useState("brief");
  const [intent, setIntent] = useState("Informational");
  const [uniqueValue, setUniqueValue] = useState("");
  const [sources, setSources] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message>(null);
  const [docs, setDocs] = useState<ContentDocument[]>([]);
  const [rows, setRows] = useState<CrawlPage[]>([]);

  const fail = useCallback((failure: unknown, fallback: string) => live.current && setMessage({ text: error_text(failure, fallback), kind: "error" }), [live]);

  const reload = useCallback(async () => {
    const list = await list_content();
    if (live.current) setDocs(Array.isArray(list) ? list : []);
  }, [live]);

  useEffect(() => {
    reload().catch((failure) => fail(failure, "Could not load saved documents"));
    if (projectId) {
      load_latest_crawl_rows(projectId, CRAWL_PAGE_FIELDS)
        .then((list) => live.current && setRows(list))
        .catch(() => undefined);
    }
  }, [projectId, reload, fail, live]);

  const inputs = { topic, draft, intent, uniqueValue, sources };
  const gates = useMemo(() => publishing_gates({ topic, draft, intent, uniqueValue, sources }, rows), [topic, draft, intent, uniqueValue, sources, rows]);
  const allPass = gates.every((g) => g.pass);

  const run = async (action: () => Promise<void>, fallback: string) => {
    if (busy) return;
    setBusy(true);
    setMessage(null);
    try {
      await action();
    } catch (failure) {
      fail(failure, fallback);
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const generate = (task: string, extra = "") =>
    run(async () => {
      const inventory = task.startsWith("internal linking") ? inventory_text(rows) : "";
      const answer = await generate_text({ task, topic, context: generation_context(task, inputs, inventory, extra), language: "English" });
      if (!live.current) return;
      setDraft(typeof answer?.content === "string" ? answer.content : "");
      setStage(task);
      setMessage({ text: `${task} generated from supplied evidence.`, kind: "success" });
    }, "Generation failed");

  const repair = () => generate(REPAIR_TASK, repair_instruction(gates));

  const saveVersion = () =>
    run(async () => {
      await save_content({ projectId: projectId ? Number(projectId) : null, title: topic, stage, body: draft, prompt: `${stage}: ${topic}` });
      await reload();
      if (live.current) setMessage({ text: "Version saved", kind: "success" });
    }, "Save failed");

  // The gates are those of the document sent, not of whatever the editor holds.
  const publish = (doc: ContentDocument) => {
    if (!publishing_gates({ ...inputs, topic: doc.title, draft: doc.body }, rows).every((g) => g.pass)) {
      setMessage({ text: PUBLISH_BLOCKED, kind: "error" });
      return;
    }
    void run(async () => {
      try {
        await publish_content(doc.id);
        if (live.current) setMessage({ text: "Draft sent to CMS", kind: "success" });
      } finally {
        await reload().catch(() => undefined);
      }
    }, "Publishing failed");
  };

  const open = (doc: ContentDocument) => {
    setTopic(doc.title);
    setDraft(doc.body);
    setStage(doc.stage);
    setMessage(null);
  };

  return {
    topic,
    setTopic,
    draft,
    setDraft,
    stage,
    intent,
    setIntent,
    uniqueValue,
    setUniqueValue,
    sources,
    setSources,
    busy,
    message,
    docs,
    rows,
    gates,
    allPass,
    generate,
    repair,
    saveVersion,
    publish,
    open,
  };
}
