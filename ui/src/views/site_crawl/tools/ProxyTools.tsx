// The proxy-pool check with its lasting health scores, and the PAC check;
// their state lives in use_proxy_tools.
import type { FormProps } from "../form_props";
import { TextArea } from "../fields";
import { diagnostic_line, health_class, health_texts, pac_route_text } from "../settings_tools";
import { usePacTool, useProxyTools } from "./use_proxy_tools";

export function ProxyTools({ form, report }: FormProps) {
  const proxies = useProxyTools(form, report);
  const { busy, results, health } = proxies;
  return (
    <div className="sc-tool wide" role="group" aria-label="Proxy checks">
      <div className="row">
        <button type="button" className="btn" disabled={busy || !proxies.canTest} onClick={proxies.test}>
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
        <button type="button" className="btn small" disabled={busy || !proxies.canReset} onClick={proxies.reset}>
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
  const pac = usePacTool(form, setForm, report);
  return (
    <div className="sc-tool wide" role="group" aria-label="PAC check">
      <TextArea
        label="PAC script"
        value={form.pacScript}
        rows={4}
        placeholder={'function FindProxyForURL(url, host) {\n  return "PROXY proxy.example:8080; DIRECT";\n}'}
        onChange={pac.setScript}
      />
      <div className="row">
        <button type="button" className="btn" disabled={pac.busy || !pac.canTest} onClick={pac.test}>
          {pac.busy ? "Resolving PAC…" : "Test PAC for crawl URL"}
        </button>
        <span className="caption">Use PAC or the manual proxy pool above. PAC execution is isolated and limited to 5 seconds.</span>
      </div>
      {pac.result ? (
        <div className="sc-result">
          <code className="sc-code">{pac.result.raw}</code>
          <span className="caption">{pac_route_text(pac.result)}</span>
        </div>
      ) : null}
    </div>
  );
}
