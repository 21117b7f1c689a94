// The show's page in headless Chromium, driven over the DevTools protocol on 127.0.0.1:
//   - the page loads without a console error and waits for a click or a key
//   - keys pressed on the page answer the sound card setup, and the chosen card plays sound
//   - frames of every scene, read back from the canvas, equal the native headless capture of the
//     same frames exactly
//   - the closing screen is held until a key, with the panel on the page
//   - bad options in the address end with a visible message and exit code 2
//   - a music.dat of the user's own, chosen before the start, is the one the show reads
//
//   node browser_test.mjs --site DIR --native NTCARN --assets DIR [--shots DIR]
//   node browser_test.mjs --site DIR --pacing SECONDS     (prints how closely the frames shown
//                                                           follow the show's clock; no test)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const options = parseArguments(process.argv.slice(2));
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const retraceHz = 25175000 / (800 * 449);

function parseArguments(args) {
  const known = ['--site', '--native', '--assets', '--shots', '--pacing'];
  const result = {};
  for (let i = 0; i < args.length; i += 2) {
    if (!known.includes(args[i]) || i + 1 >= args.length) {
      console.error(`browser_test: unknown or incomplete option ${args[i]}\n` +
                    `usage: node browser_test.mjs --site DIR [--native NTCARN --assets DIR] ` +
                    `[--shots DIR] [--pacing SECONDS]`);
      process.exit(2);
    }
    result[args[i].slice(2)] = args[i + 1];
  }
  if (!result.site) {
    console.error('browser_test: --site DIR is required');
    process.exit(2);
  }
  return result;
}

// ---- a static server on 127.0.0.1: the site, and the native captures under /native/ -----------

const contentTypes = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
                       '.wasm': 'application/wasm', '.png': 'image/png' };

function serve(roots) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const [prefix, root] = Object.entries(roots).find(([p]) => path.startsWith(p)) || [];
    const file = root && join(root, normalize(path.slice(prefix.length) || 'index.html'));
    if (!file || !file.startsWith(root) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// ---- pages ------------------------------------------------------------------------------------

async function openPage(browser, base, query) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 820 } });
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.goto(`${base}/index.html${query}`);
  await page.waitForFunction(() => window.ntcarn && window.ntcarn.phase !== 'loading');
  return { page, problems };
}

function until(page, predicate, arg, timeout = 120000) {
  return page.waitForFunction(predicate, arg, { timeout, polling: 100 });
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

function noProblems(problems) {
  check(problems.length === 0, problems.join('\n'));
}

async function shot(page, name) {
  if (!options.shots) return;
  mkdirSync(options.shots, { recursive: true });
  await page.screenshot({ path: join(options.shots, name) });
}

// ---- the tests ----------------------------------------------------------------------------------

async function pageLoads(browser, base) {
  const { page, problems } = await openPage(browser, base, '');
  check(await page.evaluate(() => window.ntcarn.phase) === 'ready', 'the page is not ready');
  check((await page.textContent('#start')).includes('Click or press a key to start'),
        'the page does not ask for a click or a key');
  await shot(page, 'page-start.png');
  noProblems(problems);
  await page.close();
}

// Real time, keys from the keyboard: Sound Blaster 1.0 (six entries down), then Enter on every
// question after it. That card mixes 8-bit mono at a rate of its own, which the sound then has.
async function liveKeysAndSound(browser, base) {
  const { page, problems } = await openPage(browser, base, '');
  await page.keyboard.press('Space');  // the gesture that lets sound start
  await until(page, () => window.ntcarn.dialogue, null, 90000);
  await page.waitForTimeout(300);
  await shot(page, 'setup-card.png');
  for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(300);
  await shot(page, 'setup-next.png');
  while (await page.evaluate(() => window.ntcarn.dialogue)) {
    await page.keyboard.press('Enter');
    await page.waitForTimeout(250);
  }
  await until(page, () => window.ntcarn.audio.rendered > 3 * 8000, null, 120000);
  const sound = await page.evaluate(() => window.ntcarn.audio);
  check(sound.state === 'running', `the audio context is ${sound.state}`);
  check(sound.rate !== 44100 && sound.rate >= 8000 && sound.rate < 23000,
        `the sound plays at ${sound.rate} Hz, not the 8-bit card's own rate`);
  // Music plays from the titles on; before that the card is open but silent.
  await until(page, () => window.ntcarn.audio.nonSilent > 4000, null, 120000);
  const heard = await page.evaluate(() => window.ntcarn.audio);
  check(heard.peak > 0.01, `the mixer's output peaks at ${heard.peak}`);
  await shot(page, 'scene-live.png');
  noProblems(problems);
  await page.close();
}

// Frames of every scene, chosen from the run with seed 1996 and Enter for every key: the text
// modes (prompt, setup) and each graphics scene, some in a fade.
const comparedFrames = [
  { scene: 'melt', frame: 300 },
  { scene: 'setup', frame: 540 },
  { scene: 'intro', frame: 1200 },
  { scene: 'titles', frame: 2600 },
  { scene: 'part2', frame: 4200 },
  { scene: 'part3', frame: 6500 },
  { scene: 'credits', frame: 7900 },
  { scene: 'ending', frame: 8500 },
];

async function framesEqualNative(browser, base, captureDir) {
  const list = comparedFrames.map((f) => f.frame).join(',');
  execFileSync(resolve(options.native), ['--headless', '--seed', '1996', '--frames', list,
                                         '--capture', captureDir], { cwd: options.assets });
  const { page, problems } = await openPage(browser, base, `?virtual&autostart&seed=1996&frames=${list}`);
  await until(page, () => window.ntcarn.phase === 'finished');
  const mismatches = [];
  for (const { scene, frame } of comparedFrames) {
    const name = `frame-${String(frame).padStart(6, '0')}.png`;
    const differing = await page.evaluate(async ({ frame, url }) => {
      const captured = window.ntcarn.captures[frame];
      if (!captured) return 'not captured';
      const blob = await (await fetch(url)).blob();
      const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none',
                                                     premultiplyAlpha: 'none' });
      if (bitmap.width !== captured.width || bitmap.height !== captured.height)
        return `${captured.width} x ${captured.height} on the page, ${bitmap.width} x ${bitmap.height} native`;
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(bitmap, 0, 0);
      const native = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      let pixels = 0;
      for (let i = 0; i < native.length; i += 4)
        if (native[i] !== captured.data[i] || native[i + 1] !== captured.data[i + 1] ||
            native[i + 2] !== captured.data[i + 2]) ++pixels;
      return pixels ? `${pixels} pixels differ` : '';
    }, { frame, url: `${base}/native/${name}` });
    if (differing) mismatches.push(`${scene} (frame ${frame}): ${differing}`);
  }
  await shot(page, 'scene-ending-virtual.png');
  check(mismatches.length === 0, mismatches.join('\n'));
  noProblems(problems);
  await page.close();
}

async function closingScreenHeld(browser, base) {
  const { page, problems } = await openPage(browser, base, '?virtual&autostart&seed=7');
  await until(page, () => window.ntcarn.phase === 'holding');
  await page.waitForTimeout(500);
  check(await page.evaluate(() => window.ntcarn.phase) === 'holding', 'the closing screen went');
  check((await page.textContent('#terminal')).includes('thank you for watching'),
        'the closing panel is not on the page');
  await shot(page, 'closing-screen.png');
  await page.keyboard.press('x');
  await until(page, () => window.ntcarn.phase === 'finished', null, 5000);
  check(await page.evaluate(() => window.ntcarn.exitCode) === 0, 'the show did not end with 0');
  noProblems(problems);
  await page.close();
}

const badAddresses = [
  { query: '?virtual&autostart&frames=abc', says: '--frames' },
  { query: '?virtual&autostart&keys=up,sideways', says: '--keys' },
  { query: '?virtual&autostart&scene=nowhere', says: 'unknown scene' },
];

async function badOptions(browser, base) {
  for (const { query, says } of badAddresses) {
    const { page } = await openPage(browser, base, query);
    await until(page, () => window.ntcarn.phase === 'finished', null, 20000);
    check(await page.evaluate(() => window.ntcarn.exitCode) === 2, `${query}: exit code is not 2`);
    const shown = await page.textContent('#terminal .error');
    check(shown && shown.includes(says), `${query}: the page shows "${shown}"`);
    await page.close();
  }
}

// The user's own music.dat, chosen before the start, is the one the show reads: a damaged one
// ends the show with its fatal error on the page.
async function ownMusicIsPlayed(browser, base) {
  const { page, problems } = await openPage(browser, base, '?virtual&seed=1');
  await page.setInputFiles('#music-file', { name: 'music.dat', mimeType: 'application/octet-stream',
                                            buffer: Buffer.from('not a module image') });
  await until(page, () => document.getElementById('music-line').textContent.includes('your own'));
  await page.click('#start');
  // The fatal line stays up on the screen until a key, as the closing screen does.
  await until(page, () => window.ntcarn.phase === 'holding');
  check((await page.textContent('#terminal')).includes('Fatal Error'),
        'the fatal error is not on the page');
  await page.keyboard.press('Enter');
  await until(page, () => window.ntcarn.phase === 'finished', null, 5000);
  check(await page.evaluate(() => window.ntcarn.exitCode) === 2, 'the show did not end with 2');
  noProblems(problems);
  await page.close();
}

// ---- pacing: a figure, not a test ------------------------------------------------------------

// Real time with the keys scripted. The first seconds are left out: the browser compiles the
// program while it starts, and the clock's first frames can wait behind that. Over the rest the
// frame shown at each animation frame is compared with the frame the show's clock gives then.
async function measurePacing(browser, base, seconds) {
  const settleMs = 5000;
  const { page } = await openPage(browser, base, '?autostart&keys=enter');
  await page.waitForTimeout(settleMs + seconds * 1000);
  const all = await page.evaluate(() => window.ntcarn.presented);
  const presented = all.filter(([t]) => t - all[0][0] >= settleMs);
  const [t0, f0] = presented[0], [t1, f1] = presented[presented.length - 1];
  const expected = ((t1 - t0) / 1000) * retraceHz;
  let behind = 0, ahead = 0;
  for (const [t, f] of presented) {
    const drift = f - f0 - ((t - t0) / 1000) * retraceHz;
    behind = Math.max(behind, -drift);
    ahead = Math.max(ahead, drift);
  }
  console.log(`pacing: ${presented.length} animation frames over ${((t1 - t0) / 1000).toFixed(2)} s; ` +
              `show frames shown ${f1 - f0}, by the clock ${expected.toFixed(1)} ` +
              `(${(((f1 - f0) / expected - 1) * 100).toFixed(3)} %); at worst ${behind.toFixed(1)} ` +
              `frames behind and ${ahead.toFixed(1)} ahead`);
  await page.close();
}

// ---- the run ------------------------------------------------------------------------------------

const captureDir = mkdtempSync(join(tmpdir(), 'ntcarn-web-'));
const server = await serve({ '/native/': captureDir + '/', '/': resolve(options.site) + '/' });
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
});

let failed = 0;
try {
  if (options.pacing) {
    await measurePacing(browser, base, Number(options.pacing));
  } else {
    if (!options.native || !options.assets) throw new Error('--native and --assets are required');
    const tests = [
      ['the page loads without a console error and waits for a click or a key', pageLoads],
      ['bad options in the address end with a visible message and exit code 2', badOptions],
      ['a music.dat chosen on the page is the one the show reads', ownMusicIsPlayed],
      ['frames of every scene equal the native headless capture', framesEqualNative],
      ['the closing screen is held until a key, with the panel on the page', closingScreenHeld],
      ['keys on the page answer the setup screens and the chosen card plays', liveKeysAndSound],
    ];
    for (const [name, test] of tests) {
      const started = Date.now();
      try {
        await test(browser, base, captureDir);
        console.log(`ok    ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
      } catch (e) {
        ++failed;
        console.log(`FAIL  ${name}\n      ${String(e.message).split('\n').join('\n      ')}`);
      }
    }
  }
} finally {
  await browser.close();
  server.close();
  rmSync(captureDir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
