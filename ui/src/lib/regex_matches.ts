// What the page asks of a regular expression from the user: the matches over
// a text (each match's first group, else the whole match, trimmed, at most
// `max`), or which of several texts it matches. Plain and synchronous: a
// pattern from the user may backtrack for minutes, so the page runs this in
// a worker (lib/regex_runner.ts), never on its own thread.
export type RegexJob =
  | { kind: "matches"; source: string; expression: string; flags: string; max: number }
  | { kind: "tests"; texts: readonly string[]; expression: string; flags: string };

export type RegexResult = { values: string[] } | { hits: boolean[] };

export function regex_job(job: RegexJob): RegexResult {
  if (job.kind === "matches") return { values: regex_matches(job.source, job.expression, job.flags, job.max) };
  // Without the "g" flag, test() keeps no position between texts.
  const pattern = new RegExp(job.expression, job.flags.replace("g", ""));
  return { hits: job.texts.map((text) => pattern.test(text)) };
}

export function regex_matches(source: string, expression: string, flags: string, max: number): string[] {
  const values: string[] = [];
  // matchAll moves past an empty match, so a pattern that matches nothing
  // still ends.
  for (const match of source.matchAll(new RegExp(expression, flags.includes("g") ? flags : `${flags}g`))) {
    values.push((match[1] ?? match[0]).trim());
    if (values.length >= max) break;
  }
  return values;
}
