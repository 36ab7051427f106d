// The AI Visibility view's state: the project's tracked prompts and archived
// answers, loaded together on open and after every change, and the form.
import { useState } from "react";
import { add_prompt, delete_prompt, list_prompt_results, list_prompts, run_prompt } from "../../api/visibility";
import { useAsync, useMounted, useOpenUrl } from "../../hooks";
import { error_text } from "../../lib/errors";
import { notify } from "../../lib/notices";
import { DEFAULT_ENGINES, competitor_list, project_prompts } from "./visibility";

export function useAIVisibility(projectId: string) {
  const lists = useAsync(async () => {
    const [prompts, results] = await Promise.all([list_prompts(), list_prompt_results(projectId)]);
    return { prompts: project_prompts(prompts, projectId), results };
  }, [projectId]);
  const [prompt, setPrompt] = useState("");
  const [competitors, setCompetitors] = useState("");
  const [engines, setEngines] = useState<string[]>(DEFAULT_ENGINES);
  const [running, setRunning] = useState(0);
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState("");
  const live = useMounted();

  const toggleEngine = (id: string, on: boolean) => setEngines((list) => (on ? [...new Set([...list, id])] : list.filter((e) => e !== id)));

  const add = async () => {
    if (!projectId || !engines.length || adding) return;
    setAdding(true);
    setError("");
    try {
      await add_prompt({ projectId: Number(projectId), prompt: prompt.trim(), engines, competitors: competitor_list(competitors) });
      if (!live.current) return;
      setPrompt("");
      await lists.reload(true);
    } catch (e) {
      if (live.current) setError(error_text(e));
    } finally {
      if (live.current) setAdding(false);
    }
  };

  const run = async (id: number) => {
    if (running) return;
    setRunning(id);
    setError("");
    try {
      await run_prompt(id);
      if (live.current) await lists.reload(true);
    } catch (e) {
      if (live.current) setError(error_text(e));
    } finally {
      if (live.current) setRunning(0);
    }
  };

  const remove = async (id: number) => {
    try {
      await delete_prompt(id);
      if (live.current) await lists.reload(true);
    } catch {
      // A failed delete leaves the prompt listed.
    }
  };

  // An answer's cited sources open with the system; a failure shows as a notice.
  const open = useOpenUrl((e) => notify(error_text(e), "error"));

  const loadError = lists.error !== undefined ? error_text(lists.error) : "";
  return {
    prompts: lists.data?.prompts ?? [],
    results: lists.data?.results ?? [],
    loading: lists.loading && lists.data === undefined,
    prompt,
    setPrompt,
    competitors,
    setCompetitors,
    engines,
    toggleEngine,
    running,
    adding,
    error: error || loadError,
    add,
    run,
    remove,
    open,
  };
}
