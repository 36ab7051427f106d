// The crawl step's first crawl: started in the background (or an active job
// taken over), paused, resumed or canceled, and followed every 1.2 s until it
// ends. A completed crawl counts when its stored crawl has rows.
import { count_text } from "../../lib/text";
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { Project } from "../../api/projects";
import { control_crawl_job, get_crawl_job } from "../../api/crawl_jobs";
import { start_default_crawl } from "../../services/crawl_defaults";
import { list_crawl_views } from "../../api/crawls";
import { useMounted, type RunAction } from "../../hooks";
import { start_poll } from "../../lib/poll";
import type { CrawlJobStatus } from "../../records";
import { notify } from "../../lib/notices";
import { canceled_note, crawl_active, crawl_answer, crawl_ended, crawl_note, start_url, type CrawlState, type Message, type Status } from "./logic";

export const CRAWL_POLL_MS = 1200;
const CRAWL_LIMIT = 10_000;

export interface OnboardingCrawlInput {
  setStatus: Dispatch<SetStateAction<Status>>;
  setStep: Dispatch<SetStateAction<number>>;
  setMessage: (message: Message) => void;
  warn: (error: unknown) => void;
  run: RunAction; // the wizard's one action at a time
}

export function useOnboardingCrawl({ setStatus, setStep, setMessage, warn, run }: OnboardingCrawlInput) {
  const [state, setState] = useState<CrawlState>("idle");
  const [note, setNote] = useState("");
  const alive = useMounted();
  const stopPoll = useRef<() => void>(() => {});
  const warner = useRef(warn);
  warner.current = warn;

  useEffect(() => () => stopPoll.current(), []);

  const show = useCallback((job: CrawlJobStatus) => {
    setState(job.state);
    setNote(crawl_note(job.urlCount, job.state === "paused"));
  }, []);

  // A completed job's crawl counts when the stored crawl views give it rows.
  const finish = useCallback(
    async (projectId: string, projectName: string, job: CrawlJobStatus) => {
      let urls = 0;
      if (job.crawlId != null) {
        try {
          urls = (await list_crawl_views(projectId)).find((c) => c.id === job.crawlId)?.urlCount ?? 0;
        } catch (error) {
          warner.current(error);
        }
      }
      if (!alive.current) return;
      if (urls) setStatus((s) => ({ ...s, crawl: true }));
      setStep(3);
      notify(`Site crawl for ${projectName} is complete · ${count_text(urls, "URL")} saved.`, "success");
    },
    [alive, setStatus, setStep],
  );

  // The job every 1.2 s until it ends; an unanswered check is tried again at
  // the next turn.
  const follow = useCallback(
    (project: Project) => {
      stopPoll.current();
      const projectId = String(project.id);
      const projectName = project.name ?? "";
      stopPoll.current = start_poll<CrawlJobStatus | null>({
        immediate: false,
        intervalMs: CRAWL_POLL_MS,
        round: () => get_crawl_job(projectId),
        done: crawl_ended,
        onAnswer: (job) => {
          if (!job || !alive.current) return;
          const answer = crawl_answer(job, projectName);
          setState(answer.state);
          setNote(answer.note);
          if (answer.warning) setMessage({ text: answer.warning, level: "warning" });
          if (answer.crawlDone === false) setStatus((s) => ({ ...s, crawl: false }));
          if (answer.notice) notify(answer.notice.text, answer.notice.kind);
          if (answer.completed) void finish(projectId, projectName, job);
        },
      });
    },
    [alive, finish, setStatus, setMessage],
  );

  const start = (project: Project) =>
    run(async () => {
      const projectId = String(project.id);
      const existing = await get_crawl_job(projectId);
      const active = existing !== null && crawl_active(existing.state);
      if (!active) await start_default_crawl(projectId, start_url(project.domain ?? ""), CRAWL_LIMIT);
      setState(active && existing.state === "paused" ? "paused" : "running");
      setNote(active ? crawl_note(existing.urlCount, existing.state === "paused") : "Starting background crawl…");
      notify(`Site crawl for ${project.name ?? ""} is running in the background.`, "info");
      follow(project);
    });

  const control = (project: Project, action: "pause" | "resume" | "stop") =>
    run(async () => {
      const job = await control_crawl_job(String(project.id), action);
      show(job);
      if (action === "stop") {
        stopPoll.current();
        setState("stopped");
        setStatus((s) => ({ ...s, crawl: false }));
        setNote(canceled_note(job.urlCount));
        notify(`Site crawl for ${project.name ?? ""} was canceled.`, "warning");
      } else if (action === "pause") {
        notify("Site crawl paused.", "info");
      } else {
        notify("Site crawl resumed.", "info");
        follow(project);
      }
    });

  return { state, note, active: crawl_active(state), show, follow, setState, start, control };
}
