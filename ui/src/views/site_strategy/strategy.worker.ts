// The strategy worker: keeps the index of one crawl's rows and answers the
// page's requests in order (strategy_runner.ts).
import { serve_requests } from "../../lib/worker_runner";
import { new_strategy_index } from "./strategy";
import { answer_request } from "./strategy_runner";

const index = new_strategy_index();

serve_requests((request: Parameters<typeof answer_request>[1]) => answer_request(index, request));
