// Catches a rendering failure anywhere below it and offers a reload.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { TriangleAlert } from "lucide-react";

interface State {
  error: unknown;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error("Unknown rendering error") };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Application view failed", error, info.componentStack);
  }

  render() {
    if (!this.state.error) return this.props.children;
    const message = this.state.error instanceof Error && this.state.error.message ? this.state.error.message : "Unknown rendering error";
    return (
      <main className="full-page">
        <section className="card full-page-card stack" role="alert">
          <span className="state-icon critical" aria-hidden="true">
            <TriangleAlert size={22} />
          </span>
          <span className="kicker">APPLICATION ERROR</span>
          <h1 className="title">This view could not be displayed</h1>
          <p className="muted">An unexpected interface error occurred. Reload the application to restore the current workspace.</p>
          <details>
            <summary>Technical details</summary>
            <pre>{message}</pre>
          </details>
          <div>
            <button
              type="button"
              className="btn primary"
              onClick={() => {
                this.setState({ error: null });
                window.location.reload();
              }}
            >
              Reload application
            </button>
          </div>
        </section>
      </main>
    );
  }
}
