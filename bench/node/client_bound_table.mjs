// The client-bound table of tools/bench-compare.sh: reads the JSON lines of
// sio_compare, compare.mjs and push_floor runs (all sizes, all runs), prints
// the medians per size and client (the measured, warmed streams), the ratios
// and whether the targets hold, the cold first streams beside, and one
// summary JSON line.
//   node bench/node/client_bound_table.mjs runs.jsonl
import fs from 'node:fs';

const runs = fs.readFileSync(process.argv[2], 'utf8').trim().split('\n').map((l) => JSON.parse(l));
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const who = (r) => (r.client === 'marigold' ? 'ours' : r.client === 'floor' ? 'floor' : 'node');
for (const r of runs) console.log(`  ${who(r)}: ${JSON.stringify(r)}`);

const sizes = [...new Set(runs.map((r) => r.stream_size))].sort((a, b) => a - b);
const stat = {};
for (const size of sizes) {
  stat[size] = {};
  for (const w of ['ours', 'node', 'floor']) {
    const mine = runs.filter((r) => r.stream_size === size && who(r) === w);
    stat[size][w] = {
      rate: median(mine.map((r) => r.drain_per_second)),
      cpu: median(mine.map((r) => r.stream_cpu_us_per_msg)),
      ...(mine.some((r) => r.cold_cpu_us_per_msg !== undefined) ? {
        coldRate: median(mine.map((r) => r.cold_drain_per_second)),
        coldCpu: median(mine.map((r) => r.cold_cpu_us_per_msg)),
      } : {}),
    };
  }
}

const round = (v) => Math.round(v * 100) / 100;
const pad = (t, n) => String(t).padStart(n);
console.log(`\n${'pad bytes'.padEnd(10)}${pad('ours msg/s', 12)}${pad('node msg/s', 12)}${pad('floor msg/s', 13)}` +
  `${pad('ours us', 9)}${pad('node us', 9)}${pad('floor us', 10)}${pad('cpu o/n', 9)}${pad('cpu o/f', 9)}${pad('rate o/n', 10)}`);
const summary = { runs: runs.length, sizes: {} };
let met = true;
for (const size of sizes) {
  const { ours, node, floor } = stat[size];
  const cpuNode = ours.cpu / node.cpu;
  const cpuFloor = ours.cpu / floor.cpu;
  const rateNode = ours.rate / node.rate;
  const ok = cpuNode <= 0.5 && cpuFloor <= 1.5 && rateNode >= 2;
  met &&= ok;
  summary.sizes[size] = { ours, node, floor, cpu_ours_node: round(cpuNode), cpu_ours_floor: round(cpuFloor),
    rate_ours_node: round(rateNode), targets_met: ok };
  console.log(`${String(size).padEnd(10)}${pad(ours.rate, 12)}${pad(node.rate, 12)}${pad(floor.rate, 13)}` +
    `${pad(ours.cpu.toFixed(2), 9)}${pad(node.cpu.toFixed(2), 9)}${pad(floor.cpu.toFixed(2), 10)}` +
    `${pad(cpuNode.toFixed(2), 9)}${pad(cpuFloor.toFixed(2), 9)}${pad(rateNode.toFixed(2), 10)}` +
    `${ok ? '' : '  (misses a target)'}`);
}
if (runs.some((r) => r.cold_cpu_us_per_msg !== undefined)) {
  console.log(`\nthe first (cold) stream of each run, beside the warmed one above:`);
  console.log(`${'pad bytes'.padEnd(10)}${pad('ours cold us', 14)}${pad('node cold us', 14)}${pad('floor cold us', 15)}` +
    `${pad('cpu o/n cold', 14)}`);
  for (const size of sizes) {
    const { ours, node, floor } = stat[size];
    summary.sizes[size].cpu_ours_node_cold = round(ours.coldCpu / node.coldCpu);
    console.log(`${String(size).padEnd(10)}${pad(ours.coldCpu.toFixed(2), 14)}${pad(node.coldCpu.toFixed(2), 14)}` +
      `${pad(floor.coldCpu.toFixed(2), 15)}${pad((ours.coldCpu / node.coldCpu).toFixed(2), 14)}`);
  }
}
if (sizes.length >= 2) {
  const [a, b] = [sizes[0], sizes[sizes.length - 1]];
  const growth = (w) => stat[b][w].cpu / stat[a][w].cpu;
  // Message bytes on the wire, not pad bytes: about 52 more per message.
  const bytes = (b + 52) / (a + 52);
  const ok = growth('ours') <= bytes;
  met &&= ok;
  summary.growth = { bytes: round(bytes), ours: round(growth('ours')), node: round(growth('node')),
    floor: round(growth('floor')) };
  console.log(`CPU per message from ${a} to ${b} pad bytes (x${bytes.toFixed(1)} on the wire): ` +
    `ours x${growth('ours').toFixed(2)}, node x${growth('node').toFixed(2)}, floor x${growth('floor').toFixed(2)}` +
    `${ok ? '' : '  (ours grows faster than the message)'}`);
}
console.log('targets (CPU per message <= 0.5 x node and <= 1.5 x floor, drain >= 2 x node, cost not growing ' +
  `faster than the message): ${met ? 'met' : 'NOT met'}`);
summary.targets_met = met;
console.log(JSON.stringify(summary));
