// JSON.parse on the texts bench_stream_pipeline wrote: for each <key>.jsonl in the folder (first
// line: the number of rounds, then one JSON text per line), prints "<key> <best CPU seconds>"
// over all texts of the file, after one warm-up round, as the C++ side measures its own.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const folder = process.argv[2];
let sink = 0;
for (const name of readdirSync(folder).filter((n) => n.endsWith('.jsonl')).sort()) {
  const lines = readFileSync(join(folder, name), 'utf8').split('\n').filter((l) => l.length > 0);
  const rounds = Number(lines.shift());
  let best = Infinity;
  for (let round = 0; round <= rounds; round++) {
    const start = process.cpuUsage();
    for (const text of lines) {
      const value = JSON.parse(text);
      sink += value.type.length;
    }
    const used = process.cpuUsage(start);
    const seconds = (used.user + used.system) / 1e6;
    if (round > 0 || rounds === 0) best = Math.min(best, seconds);
  }
  console.log(`${name.replace(/\.jsonl$/, '')} ${best}`);
}
if (sink < 0) console.log(sink);
