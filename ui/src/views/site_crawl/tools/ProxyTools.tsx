// The proxy-pool check with its lasting health scores, and the PAC check.
import { useState } from "react";
import { clear_proxy_health, diagnose_proxy_pool, list_proxy_health, resolve_proxy_pac } from "../../../api/crawl_tools";
import { useBusy } from "../../../hooks";
import type { PacResolution, ProxyDiagnostic, ProxyHealth } from "../../../records";
import { useSiteCrawl } from "../context";
import type { FormProps } from "../CrawlSettings";
import { TextArea } from "../fields";
import { diagnostic_line, health_class, health_texts, pac_route_text } from "../settings_tools";
import { useProjectList } from "./use_project_list";

export function ProxyTools({ form, report }: FormProps) {
  const { state } = useSiteCrawl();
  const [health, reloadHealth, setHealth] = useProjectList<ProxyHealth>(list_proxy_health, report);
  const [results, setResults] = useState<ProxyDiagnostic[]>([]);
  const [busy, run] = useBusy(report);
  const test = () =>
    run(async () => {
      const answer = await diagnose_proxy_pool(state.projectId, form.proxyUrl, state.startUrl);
      setResults(answer);
      await reloadHealth();
    });
  const reset = () =>
    run(async () => {
      await clear_proxy_health(state.projectId);
      setHealth([]);
    });
  return (
    <div className="sc-tool wide" role="group" aria-label="Proxy checks">
      <div className="row">
        <button
          type="button"
          className="btn"
          disabled={busy || !state.projectId || !form.proxyUrl.trim() || !state.startUrl.trim()}
          onClick={() => void test()}
        >
          {busy ? "Testing proxies…" : "Test proxy pool"}
        </button>
        <span className="caption">Credentials are used for the test but never displayed in results.</span>
      </div>
      {results.length ? (
        <ul className="sc-rows">
          {results.map((r, i) => (
            <li key={`${i}-${r.proxy}`} className="row spread">
              <span className="sc-url">{r.proxy}</span>
              <span className={r.reachable ? "pill ok" : "pill critical"}>{diagnostic_line(r)}</span>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="row spread">
        <span className="sc-label">Persistent health score</span>
        <button type="button" className="btn small" disabled={busy || !state.projectId} onClick={() => void reset()}>
          Reset history
        </button>
      </div>
      {health.length ? (
        <ul className="sc-rows">
          {health.map((h) => {
            const texts = health_texts(h);
            return (
              <li key={h.proxy} className="row spread" title={texts.tooltip}>
                <span className="stack sc-tight">
                  <span className="sc-url">{h.proxy}</span>
                  <span className="caption">{texts.counts}</span>
                </span>
                <span className={`pill ${health_class(h.successRate)}`}>{texts.rate}</span>
              </li>
            );
          })}
        </ul>
      ) : (
        <p className="caption">No proxy has been tested for this project.</p>
      )}
    </div>
  );
}

export function PacTool({ form, setForm, report }: FormProps) {
  const { state } = useSiteCrawl();
  const [result, setResult] = useState<PacResolution | null>(null);
  const [busy, run] = useBusy(report);
  const test = () =>
    run(async () => {
      setResult(await resolve_proxy_pac(state.startUrl, form.pacScript));
    });
  return (
    <div className="sc-tool wide" role="group" aria-label="PAC check">
      <TextArea
        label="PAC script"
        value={form.pacScript}
        rows={4}
        placeholder={'function FindProxyForURL(url, host) {\n  return "PROXY proxy.example:8080; DIRECT";\n}'}
        onChange={(pacScript) => {
          setResult(null);
          setForm((f) => ({ ...f, pacScript }));
        }}
      />
      <div className="row">
        <button type="button" className="btn" disabled={busy || !form.pacScript.trim() || !state.startUrl.trim()} onClick={() => void test()}>
          {busy ? "Resolving PAC…" : "Test PAC for crawl URL"}
        </button>
        <span className="caption">Use PAC or the manual proxy pool above. PAC execution is isolated and limited to 5 seconds.</span>
      </div>
      {result ? (
        <div className="sc-result">
          <code className="sc-code">{result.raw}</code>
          <span className="caption">{pac_route_text(result)}</span>
        </div>
      ) : null}
    </div>
  );
}
