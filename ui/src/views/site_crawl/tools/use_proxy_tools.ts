// The proxy checks of the project on show: testing the form's proxy pool
// against the start URL (each test adds to the lasting health scores, which
// can be reset), and resolving the form's PAC script for the start URL.
import { useState, type Dispatch, type SetStateAction } from "react";
import { clear_proxy_health, diagnose_proxy_pool, list_proxy_health, resolve_proxy_pac } from "../../../api/crawl_tools";
import { useBusy } from "../../../hooks";
import type { PacResolution, ProxyDiagnostic, ProxyHealth } from "../../../records";
import { useSiteCrawl } from "../context";
import type { CrawlForm } from "../../../analysis/crawl_form";
import { useProjectList } from "./use_project_list";

export function useProxyTools(form: CrawlForm, report: (error: unknown) => void) {
  const { state } = useSiteCrawl();
  const health = useProjectList<ProxyHealth>(list_proxy_health, report);
  const [results, setResults] = useState<ProxyDiagnostic[]>([]);
  const [busy, run] = useBusy(report);
  const test = () =>
    void run(async () => {
      setResults(await diagnose_proxy_pool(state.projectId, form.proxyUrl, state.startUrl));
      await health.reload();
    });
  const reset = () =>
    void run(async () => {
      await clear_proxy_health(state.projectId);
      health.set([]);
    });
  return {
    health: health.list,
    results,
    busy,
    canTest: Boolean(state.projectId && form.proxyUrl.trim() && state.startUrl.trim()),
    canReset: Boolean(state.projectId),
    test,
    reset,
  };
}

export function usePacTool(form: CrawlForm, setForm: Dispatch<SetStateAction<CrawlForm>>, report: (error: unknown) => void) {
  const { state } = useSiteCrawl();
  const [result, setResult] = useState<PacResolution | null>(null);
  const [busy, run] = useBusy(report);
  const test = () =>
    void run(async () => {
      setResult(await resolve_proxy_pac(state.startUrl, form.pacScript));
    });
  // A new script drops the answer for the old one.
  const setScript = (pacScript: string) => {
    setResult(null);
    setForm((f) => ({ ...f, pacScript }));
  };
  return { result, busy, canTest: Boolean(form.pacScript.trim() && state.startUrl.trim()), test, setScript };
}
