// The page's cost in headless Chromium over a whole show in real time: the CPU time of the
// browser's processes (the page's renderer, the GPU process, the audio service and the rest)
// as a share of one core, with the machine's load beside it. A figure, not a test.
//
//   node bench/web/page_cpu.mjs --site DIR [--hogs N] [--size WxH] [--query Q] [--runs N]
//
// --hogs N adds N CPU-bound processes for the run (the page then shares the cores with them);
// --size is the window (default 1280x800); --query replaces the page's address options (default
// "autostart&keys=enter", the whole show); --runs N runs the show N times in fresh browsers and
// ends with the median, as one run on a shared machine moves by several points. Runs from
// tests/web, whose playwright-core it uses.
//
// It also prints the cadence of the pictures the page put on its canvas after the first second:
// their intervals against the ideal (a show frame, 1/70.086 s, or with &motion=smooth a display
// refresh), mean and spread; on the browser's refresh (its animation frames' shortest gap, laid
// half a refresh after the pictures' usual moment), the share of pictures seen at no refresh, at
// one and at more than one; and how far the show moves a refresh, in show frames, and its spread
// (the judder). Over a scene: --query "autostart&scene=part3" (add &motion=smooth, &look=vga).
import { fork } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveSite } from '../../tests/web/static_site.mjs';

if (process.argv[2] === '--hog') for (;;);  // a CPU-bound child

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(join(here, '../../tests/web/package.json'))('playwright-core');

const options = { size: '1280x800', hogs: '0', query: 'autostart&keys=enter', runs: '1' };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i += 2) {
  const name = args[i].replace(/^--/, '');
  if (!['site', 'hogs', 'size', 'query', 'runs'].includes(name) || i + 1 >= args.length) {
    console.error('usage: node page_cpu.mjs --site DIR [--hogs N] [--size WxH] [--query Q] [--runs N]');
    process.exit(2);
  }
  options[name] = args[i + 1];
}
if (!options.site) {
  console.error('page_cpu: --site DIR is required');
  process.exit(2);
}
const [width, height] = options.size.split('x').map(Number);
const clockTicks = 100;  // USER_HZ: /proc counts CPU time in hundredths of a second

// ---- the browser's processes, from /proc --------------------------------------------------------

function processes() {
  const all = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // Chromium's child processes rewrite their command line as one string with spaces.
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split(/[\0 ]/);
      all.set(Number(entry), { parent: Number(fields[1]), cpu: Number(fields[11]) + Number(fields[12]),
                               cmdline });
    } catch {
      // gone while read
    }
  }
  return all;
}

function kindOf(cmdline) {
  const type = cmdline.find((a) => a.startsWith('--type='));
  if (!type) return 'browser';
  const kind = type.slice(7);
  if (kind !== 'utility') return kind === 'gpu-process' ? 'gpu' : kind;
  const sub = cmdline.find((a) => a.startsWith('--utility-sub-type='));
  return sub && sub.includes('audio') ? 'audio' : 'utility';
}

// CPU ticks by kind of process, for the browser started with `profile` and its descendants.
function cpuByKind(profile, seen) {
  const all = processes();
  const ours = new Set([...all].filter(([, p]) => p.cmdline.some((a) => a.includes(profile)))
                                .map(([pid]) => pid));
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, p] of all)
      if (!ours.has(pid) && ours.has(p.parent)) { ours.add(pid); grew = true; }
  }
  for (const pid of ours) seen.set(pid, { kind: kindOf(all.get(pid).cmdline), cpu: all.get(pid).cpu });
  const byKind = {};
  for (const { kind, cpu } of seen.values()) byKind[kind] = (byKind[kind] || 0) + cpu;
  return byKind;
}

// ---- the cadence ------------------------------------------------------------------------------

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const spread = (xs) => Math.sqrt(mean(xs.map((x) => (x - mean(xs)) ** 2)));

// [time ms, frame, weight] of each picture put on the canvas: the figures, or null.
function cadence(shown, smooth, period) {
  if (!shown || shown.length < 10) return null;
  const from = shown[0][0] + 1000;
  const kept = shown.filter(([t]) => t >= from);
  if (kept.length < 10) return null;
  const times = kept.map(([t]) => t);
  const at = kept.map(([, frame, weight]) => frame - 1 + weight / 256);
  const intervals = times.slice(1).map((t, i) => t - times[i]);
  const angle = times.map((t) => 2 * Math.PI * (t % period) / period);
  const usual = Math.atan2(angle.reduce((a, x) => a + Math.sin(x), 0),
                           angle.reduce((a, x) => a + Math.cos(x), 0)) * period / (2 * Math.PI);
  const first = times[0] - times[0] % period + ((usual % period) + period) % period + period / 2;
  const seen = new Array(kept.length).fill(0), positions = [];
  for (let tick = first, i = 0; tick < times[times.length - 1]; tick += period) {
    while (i + 1 < times.length && times[i + 1] <= tick) ++i;
    ++seen[i];
    positions.push(at[i]);
  }
  const counted = seen.slice(0, -1);
  const steps = positions.slice(1).map((p, i) => p - positions[i]);
  const share = (test) => 100 * counted.filter(test).length / counted.length;
  return { pictures: kept.length, seconds: (times[times.length - 1] - times[0]) / 1000,
           mean: mean(intervals), spread: spread(intervals),
           ideal: smooth ? period : 1000 * 359200 / 25175000, period,
           dropped: share((n) => n === 0), once: share((n) => n === 1), held: share((n) => n > 1),
           step: steps.length ? mean(steps) : 0, stepSpread: steps.length ? spread(steps) : 0 };
}

// ---- the run ------------------------------------------------------------------------------------

const runs = Number(options.runs);
if (!Number.isInteger(runs) || runs < 1) {
  console.error('page_cpu: --runs must be a whole number from 1');
  process.exit(2);
}
const { server, index } = await serveSite(options.site);

const hogs = Array.from({ length: Number(options.hogs) }, () =>
  fork(fileURLToPath(import.meta.url), ['--hog'], { stdio: 'ignore' }));

// One whole show in a fresh browser; prints its figures and returns renderer + GPU.
async function measure() {
  const profile = mkdtempSync(join(tmpdir(), 'ntcarn-page-cpu-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
    viewport: { width, height },
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(`${index}?${options.query}`);
    await page.waitForFunction(() => window.ntcarn.phase === 'running', null, { timeout: 60000 });
    const seen = new Map();
    const start = { cpu: cpuByKind(profile, seen), at: Date.now(), drawn: await page.evaluate(() => window.ntcarn.drawn) };
    const startLoad = loadavg()[0];
    await page.waitForFunction(() => ['holding', 'finished'].includes(window.ntcarn.phase), null,
                               { timeout: 600000, polling: 1000 });
    const end = { cpu: cpuByKind(profile, seen), at: Date.now() };
    const state = await page.evaluate(() => ({ drawn: window.ntcarn.drawn, audio: window.ntcarn.audio,
                                                shown: window.ntcarn.shown }));
    const seconds = (end.at - start.at) / 1000;
    const share = (kind) => (((end.cpu[kind] || 0) - (start.cpu[kind] || 0)) / clockTicks / seconds) * 100;
    const kinds = Object.keys(end.cpu).sort();
    console.log(`page_cpu: ${seconds.toFixed(1)} s of show at ${width} x ${height}, ${options.hogs} CPU hogs, ` +
                `load ${startLoad.toFixed(2)} -> ${loadavg()[0].toFixed(2)} on ${cpus().length} cores`);
    for (const kind of kinds) console.log(`  ${kind.padEnd(10)} ${share(kind).toFixed(1).padStart(6)} % of a core`);
    const figure = share('renderer') + share('gpu');
    console.log(`  renderer + gpu ${figure.toFixed(1)} % of a core; ` +
                `pictures drawn ${((state.drawn - start.drawn) / seconds).toFixed(1)} a second; ` +
                `sound ${state.audio.state}, ${state.audio.missed} frames missed`);
    const figures = cadence(state.shown, options.query.includes('motion=smooth'),
                            await page.evaluate(() => window.ntcarn.refreshMs || 1000 / 60));
    if (figures)
      console.log(`  cadence   ${figures.pictures} pictures over ${figures.seconds.toFixed(1)} s: every ` +
                  `${figures.mean.toFixed(2)} ms on average (ideal ${figures.ideal.toFixed(2)}), spread ` +
                  `${figures.spread.toFixed(2)} ms; at ${(1000 / figures.period).toFixed(1)} Hz ` +
                  `${figures.dropped.toFixed(1)} % dropped, ${figures.once.toFixed(1)} % seen once, ` +
                  `${figures.held.toFixed(1)} % held longer; the show moves ${figures.step.toFixed(3)} ` +
                  `frames a refresh, spread ${figures.stepSpread.toFixed(3)}`);
    return figure;
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

try {
  const figures = [];
  for (let run = 0; run < runs; ++run) figures.push(await measure());
  if (runs > 1) {
    const sorted = [...figures].sort((a, b) => a - b);
    const median = runs % 2 ? sorted[runs >> 1] : (sorted[runs / 2 - 1] + sorted[runs / 2]) / 2;
    console.log(`page_cpu: renderer + gpu over ${runs} runs: ${figures.map((f) => f.toFixed(1)).join(', ')}; ` +
                `median ${median.toFixed(1)} % of a core`);
  }
} finally {
  for (const hog of hogs) hog.kill();
  server.close();
}
