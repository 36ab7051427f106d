// The dashboard's DataNotice (one card of the Overview).
import { TriangleAlert } from "lucide-react";
import { GSC_DAILY_FAILED } from "../health";

export function DataNotice({ text }: { text: string }) {
  const daily = text.startsWith("Search Console daily") || text === GSC_DAILY_FAILED;
  return (
    <div className="ov-notice" role="status">
      <TriangleAlert size={16} aria-hidden="true" />
      <div className="stack">
        <strong>{daily ? "Search Console data unavailable" : "Some data could not be loaded"}</strong>
        <span className="muted">{daily ? "Search metrics could not be refreshed. Your saved crawl results are still available." : text}</span>
      </div>
    </div>
  );
}

// ---- Site health ----------------------------------------------------------------
