// A small row of links to the views that continue a view's work, for the
// views the sidebar does not list. Each link opens its view by id.
import { ArrowUpRight } from "lucide-react";

export function RelatedViews({ views, open, label = "Related tools" }: { views: readonly string[]; open: (id: string) => void; label?: string }) {
  return (
    <nav className="related-views row" aria-label={label}>
      <span className="caption">{label}</span>
      {views.map((id) => (
        <button key={id} type="button" className="btn ghost small" onClick={() => open(id)}>
          {id}
          <ArrowUpRight size={14} aria-hidden="true" />
        </button>
      ))}
    </nav>
  );
}
