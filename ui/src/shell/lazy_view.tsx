// A view whose code is fetched when it is first opened, and the shell's
// frame around it: the view loader stands in while the code arrives, and a
// failed fetch (the host restarted with a newer page, the connection
// dropped) shows a designed error state with a reload instead of a blank
// view. A view that fails while rendering is not caught here: it reaches
// the page's error boundary as before.
import { Component, Suspense, lazy, type ReactNode } from "react";
import { CloudOff, RotateCw } from "lucide-react";
import { StatePanel, ViewHeader } from "../design/components";
import type { ViewComponent } from "./view_props";
import { view_info } from "./views";

// The fetch of a view's code failed; `cause` is what the browser reported.
export class ViewLoadError extends Error {
  constructor(
    readonly viewId: string,
    cause: unknown,
  ) {
    super(`The code of ${viewId} could not be loaded`, { cause });
    this.name = "ViewLoadError";
  }
}

export type ViewLoader = () => Promise<ViewComponent>;

// A component that fetches the view's code (once) when it first renders;
// it suspends meanwhile, so it renders inside a ViewFrame.
export function lazy_view(id: string, load: ViewLoader): ViewComponent {
  return lazy(() =>
    load().then(
      (View) => ({ default: View }),
      (cause: unknown) => {
        throw new ViewLoadError(id, cause);
      },
    ),
  );
}

function ViewLoadFailed({ id }: { id: string }) {
  const info = view_info(id);
  return (
    <div className="view">
      <ViewHeader kicker={info.section} title={id} description={info.description || undefined} />
      <section className="card" aria-label={`${id} could not be loaded`}>
        <StatePanel
          icon={<CloudOff size={22} />}
          title={`${id} could not be loaded`}
          action={
            <button type="button" className="btn primary" onClick={() => window.location.reload()}>
              <RotateCw size={16} aria-hidden="true" />
              Reload
            </button>
          }
        >
          Part of the page did not arrive from the core. Reload the page to fetch it again; your project and open work stay as they are.
        </StatePanel>
      </section>
    </div>
  );
}

class LoadBoundary extends Component<{ id: string; children: ReactNode }, { failed: unknown }> {
  state = { failed: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { failed: error ?? new Error("Unknown rendering error") };
  }

  render() {
    const { failed } = this.state;
    if (failed === null) return this.props.children;
    // Anything but a failed fetch belongs to the page's error boundary.
    if (!(failed instanceof ViewLoadError)) throw failed;
    return <ViewLoadFailed id={this.props.id} />;
  }
}

// Where the shell renders the open view: `fallback` while its code is on
// the way, the error state if the code cannot be fetched.
export function ViewFrame({ id, fallback, children }: { id: string; fallback: ReactNode; children: ReactNode }) {
  return (
    <LoadBoundary id={id}>
      <Suspense fallback={fallback}>{children}</Suspense>
    </LoadBoundary>
  );
}
