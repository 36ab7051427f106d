// The Help view: help-centre topics with search, article pages with their
// FAQ, and the support contact form. All content comes from the gateway and
// is shown as text.
import { CircleAlert, LoaderCircle } from "lucide-react";
import { StatePanel } from "../../design/components";
import type { ViewProps } from "../../shell/view_props";
import { Article } from "./components/Article";
import { ContactDialog } from "./components/ContactDialog";
import { Home } from "./components/Home";
import { useHelp } from "./use_help";
import "./help.css";

export function HelpView(_props: ViewProps) {
  const { content, error, load, topicId, choose, contacting, setContacting } = useHelp();

  if (error !== null)
    return (
      <div className="view help-view">
        <section className="card" aria-label="Help Center">
          <StatePanel
            icon={<CircleAlert size={22} />}
            title="Help Center is unavailable"
            action={
              <button type="button" className="btn primary" onClick={load}>
                Try again
              </button>
            }
          >
            {error}
          </StatePanel>
        </section>
      </div>
    );

  if (!content)
    return (
      <div className="view help-view">
        <section className="card" aria-label="Help Center">
          <StatePanel icon={<LoaderCircle size={22} className="help-spin" />} title="Loading Help Center…">
            Articles open from the local copy when the service cannot be reached.
          </StatePanel>
        </section>
      </div>
    );

  const topic = topicId ? content.topics.find((t) => t.id === topicId) : undefined;

  return (
    <div className="view help-view">
      {topic ? <Article content={content} topic={topic} choose={choose} /> : <Home content={content} choose={choose} contact={() => setContacting(true)} />}
      {contacting ? <ContactDialog content={content} onClose={() => setContacting(false)} /> : null}
    </div>
  );
}
