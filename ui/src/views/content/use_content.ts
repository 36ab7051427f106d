// The Content view's state: the draft and its inputs, AI generation, the
// publishing gates, saved versions and CMS drafts. The latest crawl's pages
// are read a run at a time and indexed by their words as they arrive.
import { useCallback, useEffect, useMemo, useState } from "react";
import { generate_text } from "../../api/ai";
import { list_content, publish_content, save_content, type ContentDocument } from "../../api/content";
import { useCrawlRead, useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { stream_crawl_fields } from "../../services/crawl_fields";
import { newest_crawl_view } from "../../services/loaders";
import {
  PUBLISH_BLOCKED,
  REPAIR_TASK,
  generation_context,
  inventory_text,
  publishing_gates,
  CRAWL_PAGE_FIELDS,
  add_topic_pages,
  new_topic_index,
  repair_instruction,
  type TopicIndex,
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
  const [pages, setPages] = useState<TopicIndex>(new_topic_index);
  const rows = pages.rows;
  const read = useCrawlRead();
  const { run: runRead } = read;

  const fail = useCallback((failure: unknown, fallback: string) => live.current && setMessage({ text: error_text(failure, fallback), kind: "error" }), [live]);

  const reload = useCallback(async () => {
    const list = await list_content();
    if (live.current) setDocs(Array.isArray(list) ? list : []);
  }, [live]);

  useEffect(() => {
    reload().catch((failure) => fail(failure, "Could not load saved documents"));
    if (projectId) {
      // Indexed a run at a time as the runs arrive, shown once all are in: a
      // stopped read leaves no pages (a part of the crawl would pass the
      // overlap gate wrongly).
      const abort = new AbortController();
      const index = new_topic_index();
      runRead(async (options) => {
        const newest = await newest_crawl_view(projectId);
        if (newest) await stream_crawl_fields(newest.id, CRAWL_PAGE_FIELDS, (run) => void add_topic_pages(index, run), options);
      }, abort.signal)
        .then(() => live.current && setPages(index))
        .catch(() => undefined);
      return () => abort.abort();
    }
  }, [projectId, reload, fail, live, runRead]);

  const inputs = { topic, draft, intent, uniqueValue, sources };
  const gates = useMemo(() => publishing_gates({ topic, draft, intent, uniqueValue, sources }, pages), [topic, draft, intent, uniqueValue, sources, pages]);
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
    if (!publishing_gates({ ...inputs, topic: doc.title, draft: doc.body }, pages).every((g) => g.pass)) {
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
    read,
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
