// The sample worker: keeps one crawl's sample fields and answers the page's
// requests in order (sample_runner.ts).
import { serve_requests } from "../../lib/worker_runner";
import { sample_answerer } from "./sample_runner";

serve_requests(sample_answerer());
