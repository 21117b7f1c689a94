// What a first visit costs: the bytes of the page's files (as sent, and gzip-compressed) and the
// time from the address opened to "click to start" in headless Chromium, the median of several
// fresh loads on 127.0.0.1 (so the network is left out: what is measured is the browser's work),
// with the machine's load. A figure, not a test.
//
//   node bench/web/page_start.mjs --site DIR [--runs N]
//
// Runs from tests/web, whose playwright-core it uses.
import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium, serveSite } from '../../tests/web/static_site.mjs';

const args = process.argv.slice(2);
const site = args[args.indexOf('--site') + 1];
const runs = args.includes('--runs') ? Number(args[args.indexOf('--runs') + 1]) : 7;
if (!args.includes('--site') || !site || !(runs >= 1)) {
  console.error('usage: node page_start.mjs --site DIR [--runs N]');
  process.exit(2);
}

let bytes = 0, packed = 0;
console.log('the page\'s files:');
for (const name of readdirSync(site).filter((n) => !n.endsWith('.gz')).sort()) {
  const body = readFileSync(join(site, name));
  const gzip = gzipSync(body, { level: 9 }).length;
  bytes += body.length;
  packed += gzip;
  console.log(`  ${name.padEnd(24)} ${String(body.length).padStart(8)} bytes ${String(gzip).padStart(8)} gzip`);
}
console.log(`  ${'all'.padEnd(24)} ${String(bytes).padStart(8)} bytes ${String(packed).padStart(8)} gzip`);

const { server, index } = await serveSite(site);
const browser = await launchChromium();
try {
  const times = [];
  for (let k = 0; k < runs; ++k) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(index, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.ntcarn && window.ntcarn.phase === 'ready',
                               null, { timeout: 60000, polling: 10 });
    // Counted from the navigation's start, as the browser's own timing does.
    times.push(await page.evaluate(() => performance.now()));
    await context.close();
  }
  times.sort((a, b) => a - b);
  console.log(`to "click to start": median ${times[times.length >> 1].toFixed(0)} ms of ${runs} ` +
              `loads (${times[0].toFixed(0)} to ${times[times.length - 1].toFixed(0)}); load ` +
              loadavg().map((l) => l.toFixed(2)).join(' '));
} finally {
  await browser.close();
  server.close();
}
