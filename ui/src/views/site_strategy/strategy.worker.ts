// The strategy worker: keeps the index of one crawl's rows and answers the
// page's requests in order (strategy_runner.ts).
import { new_strategy_index } from "./strategy";
import { answer_request, type StrategyRequest } from "./strategy_runner";

const index = new_strategy_index();

self.onmessage = (event: MessageEvent<StrategyRequest>) => {
  const reply = answer_request(index, event.data);
  if (reply) self.postMessage(reply);
};
