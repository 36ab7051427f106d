// The worker that runs a user's regular expression away from the page's
// thread; the page terminates it when a run takes too long.
import { regex_job } from "./regex_matches";
import type { RegexRequest, RegexReply } from "./regex_runner";

const scope = self as unknown as { onmessage: ((event: MessageEvent<RegexRequest>) => void) | null; postMessage: (reply: RegexReply) => void };

scope.onmessage = (event) => {
  const { id, job } = event.data;
  try {
    scope.postMessage({ id, ...regex_job(job) });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
