// The rule cache's minute hook: what the background loop runs every 60
// seconds while a user is signed in. It asks the page's one rule loader for
// its rules without forcing; the loader refreshes the core's encrypted copy
// from the gateway only once that copy is a day old (and only with a session
// token), so most calls read memory and cost nothing.
//
// Self-contained: it takes no arguments (the rule set is the account's, not
// a project's) and never throws, so a loop can call it on its own clock. It
// answers how many executable rules the page holds.
import { rule_loader } from "../api/analysis";

export async function run_rule_evaluation_hook(): Promise<number> {
  try {
    return (await rule_loader().load_seo_rules(false)).length;
  } catch {
    return 0;
  }
}
