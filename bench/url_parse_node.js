// Node's URL on the same corpus as bench_url_parse, for the ratio reported in
// docs/PERFORMANCE.md.
//   build/bench_url_parse --corpus-out=/tmp/url-corpus.tsv
//   node bench/url_parse_node.js /tmp/url-corpus.tsv
'use strict';
const fs = require('fs');
const file = process.argv[2];
if (!file) {
  console.error('usage: node bench/url_parse_node.js CORPUS');
  process.exit(2);
}
const links = fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => {
  const tab = line.indexOf('\t');
  return { input: line.slice(0, tab), base: line.slice(tab + 1) || undefined };
});

function once() {
  let bytes = 0;
  for (const l of links) {
    try {
      bytes += new URL(l.input, l.base).href.length;
    } catch (e) {
      // failures count as processed, as in the C++ benchmark
    }
  }
  return bytes;
}

for (let i = 0; i < 3; i++) once();  // warm-up
const rounds = 10;
const start = process.hrtime.bigint();
let bytes = 0;
for (let i = 0; i < rounds; i++) bytes += once();
const ns = Number(process.hrtime.bigint() - start);
const perSecond = (links.length * rounds) / (ns / 1e9);
console.log(`node ${process.version}: ${links.length} links x ${rounds} rounds, ` +
            `${(ns / 1e6 / rounds).toFixed(1)} ms per round, ${(perSecond / 1e6).toFixed(2)} M links/s (${bytes} bytes)`);
