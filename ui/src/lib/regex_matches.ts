// The matches of a regular expression over a text: each match's first group,
// else the whole match, trimmed, at most `max`. Plain and synchronous: a
// pattern from the user may backtrack for minutes, so the page runs this in
// a worker (lib/regex_runner.ts), never on its own thread.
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
