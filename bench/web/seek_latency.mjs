// How long a move to another moment takes in the page, in headless Chromium: from the click on
// the timeline to the frame moved to drawn, for ten moments spread over the show, each from the
// moment before, with the machine's load average beside each. A move runs the show again from its
// start in virtual time, so the later the moment, the longer. A figure, not a test.
//
//   node bench/web/seek_latency.mjs --site DIR [--paused]
//
// --paused moves while paused (nothing plays on between the moves). Runs from tests/web, whose
// playwright-core it uses.
import { loadavg } from 'node:os';
import { launchChromium, serveSite } from '../../tests/web/static_site.mjs';

const args = process.argv.slice(2);
const site = args[args.indexOf('--site') + 1];
if (!args.includes('--site') || !site) {
  console.error('usage: node seek_latency.mjs --site DIR [--paused]');
  process.exit(2);
}

const { server, index } = await serveSite(site);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${index}?autostart&seed=1996&keys=enter`);
  await page.waitForFunction(() => window.ntcarn.controls && window.ntcarn.controls.end > 0 &&
                                    !document.getElementById('controls').hidden,
                             null, { timeout: 120000, polling: 100 });
  const { scenes, end } = await page.evaluate(() => window.ntcarn.controls);
  if (args.includes('--paused')) await page.keyboard.press('Space');
  const first = scenes[0].frame, last = end - 71;
  const box = await page.$eval('#track', (t) => {
    const r = t.getBoundingClientRect();
    return { x: r.left, y: r.top + r.height / 2, width: r.width };
  });
  console.log(`seek latency over ${end} frames (click on the timeline -> the frame drawn):`);
  const times = [];
  for (let k = 0; k < 10; ++k) {
    const frame = first + ((last - first) * k) / 9;
    const seeks = await page.evaluate(() => window.ntcarn.seeks.length);
    await page.mouse.move(box.x + (box.width * frame) / end, box.y);
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForFunction((n) => window.ntcarn.seeks.length > n, seeks,
                               { timeout: 60000, polling: 20 });
    const { to, ms } = await page.evaluate(() => window.ntcarn.seeks.at(-1));
    times.push(ms);
    const seconds = Math.floor(to / 70.086);
    console.log(`  to ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')} ` +
                `(frame ${String(to).padStart(4)}): ${ms.toFixed(0).padStart(5)} ms   load ` +
                loadavg().map((l) => l.toFixed(2)).join(' '));
    await page.waitForTimeout(1000);
  }
  console.log(`  worst ${Math.max(...times).toFixed(0)} ms, mean ` +
              `${(times.reduce((a, b) => a + b) / times.length).toFixed(0)} ms`);
} finally {
  await browser.close();
  server.close();
}
