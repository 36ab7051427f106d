// The Settings tab: the shared Google connection, live resource usage of
// the application, and the account's crawler defaults.
import { CrawlerDefaultsForm } from "./components/CrawlerDefaultsForm";
import { GooglePanel } from "./components/GooglePanel";
import { UsagePanel } from "./components/UsagePanel";

export function SettingsTab() {
  return (
    <div className="stack">
      <GooglePanel />
      <UsagePanel />
      <CrawlerDefaultsForm />
    </div>
  );
}
