// The Experiments view's state: the Google properties from the settings,
// the project's experiments, and starting, measuring and deleting them.
import { useCallback, useEffect, useState } from "react";
import { create_experiment, delete_experiment, list_experiments, measure_experiment } from "../../api/experiments";
import { load_settings } from "../../api/settings";
import { useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { today_utc, type Experiment } from "./experiments";

export interface ExperimentForm {
  url: string;
  releaseDate: string;
  note: string;
}

export function useExperiments(projectId: string) {
  const live = useMounted();
  const [gsc, setGsc] = useState("");
  const [ga4, setGa4] = useState("");
  const [list, setList] = useState<Experiment[]>([]);
  const [form, setForm] = useState<ExperimentForm>(() => ({ url: "", releaseDate: today_utc(new Date()), note: "" }));
  const [error, setError] = useState("");
  const [creating, setCreating] = useState(false);
  const [measuring, setMeasuring] = useState<string | null>(null);

  const fail = useCallback((failure: unknown, fallback?: string) => live.current && setError(error_text(failure, fallback)), [live]);

  const reload = useCallback(async () => {
    if (!projectId) return;
    const answer = await list_experiments(projectId);
    if (live.current) setList(Array.isArray(answer) ? answer : []);
  }, [projectId, live]);

  useEffect(() => {
    load_settings({ silent: true })
      .then((settings) => {
        if (!live.current) return;
        setGsc(typeof settings.gscProperty === "string" ? settings.gscProperty : "");
        setGa4(typeof settings.ga4Property === "string" ? settings.ga4Property : "");
      })
      .catch((failure) => fail(failure));
    reload().catch((failure) => fail(failure));
  }, [reload, fail, live]);

  const canStart = Boolean(projectId && gsc);

  const start = async () => {
    if (!canStart || creating) return;
    setCreating(true);
    setError("");
    try {
      await create_experiment({
        projectId: Number(projectId),
        url: form.url.trim(),
        property: gsc,
        ga4Property: ga4,
        releaseDate: form.releaseDate,
        note: form.note,
      });
      if (!live.current) return;
      setForm({ url: "", releaseDate: today_utc(new Date()), note: "" });
      await reload();
    } catch (failure) {
      fail(failure, "Could not start the experiment");
    } finally {
      if (live.current) setCreating(false);
    }
  };

  const measure = async (experiment: Experiment) => {
    if (measuring) return;
    setMeasuring(String(experiment.id));
    setError("");
    try {
      const updated = await measure_experiment(experiment.id);
      if (live.current) setList((all) => all.map((e) => (String(e.id) === String(experiment.id) ? (updated ?? e) : e)));
    } catch (failure) {
      fail(failure, "Measurement failed");
    } finally {
      if (live.current) setMeasuring(null);
    }
  };

  // A failed delete is not reported: the list is read again either way.
  const remove = async (experiment: Experiment) => {
    await delete_experiment(experiment.id).catch(() => undefined);
    await reload().catch(() => undefined);
  };

  return { gsc, ga4, list, form, setForm, error, creating, canStart, start, measuring, measure, remove };
}
