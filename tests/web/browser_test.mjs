// The show's page in headless Chromium, driven over the DevTools protocol on 127.0.0.1:
//   - the page loads without a console error and waits for a click or a key
//   - keys pressed on the page answer the sound card setup, and the chosen card plays sound
//   - frames of every scene, read back from the canvas, equal the native headless capture of the
//     same frames exactly
//   - the closing screen is held until a key, with the panel on the page
//   - bad options in the address end with a visible message and exit code 2
//   - a visitor's own music is judged the moment it is chosen: a module is converted in the page
//     and plays, what cannot play is refused at once in one sentence, and another can be chosen
//   - the picture on the page is the frame enlarged by the shared picture rule
//   - sound rides over a 250 ms stall of the page's thread without an underrun, in buffers the
//     worklet hands back
//   - a phone (touch, 390 x 844) answers the setup by taps and reaches part two; no page width
//     from 320 px up scrolls sideways
//   - the browser's own keys stay the browser's; a click while loading starts the show once it
//     has loaded; the show can be watched again without reloading
//   - watched like a film: moves across scenes and into the music, pauses and steps show the
//     native capture's frames; &t= starts where --start-at does; the snapshot is --capture's PNG;
//     the control bar answers a mouse and a finger, and goes while the show plays untouched
//   - on touch screens the bar is one row over at most a fifth of the picture and goes three
//     seconds after the last touch; a phone on its side gives the picture the whole height
//   - Tab reaches every control with a visible ring and a name in the accessibility tree; the
//     timeline is a slider with its value; a focused slider's keys move only that slider
//   - full screen puts the picture at the screen's largest 4:3 size, the bar over it
//   - under a strict Content-Security-Policy the page is styled and plays; opened as a file it
//     says to serve it
//
//   node browser_test.mjs --site DIR --native NTCARN --assets DIR [--music-tool NTCARN_MUSIC]
//                         [--shots DIR] [--only WORD]
//     (the music tool defaults to tools/music/ntcarn-music beside NTCARN; --only runs the tests
//     whose name holds WORD)
//   node browser_test.mjs --site DIR --pacing SECONDS     (prints how closely the frames shown
//                                                           follow the show's clock; no test)
import { execFileSync } from 'node:child_process';
import { inflateSync } from 'node:zlib';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const options = parseArguments(process.argv.slice(2));
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const retraceHz = 25175000 / (800 * 449);
// The native music tool of the same build, beside the program in the build folder.
const musicTool = options['music-tool'] ||
  (options.native && join(dirname(resolve(options.native)), 'tools/music/ntcarn-music'));

function parseArguments(args) {
  const known = ['--site', '--native', '--music-tool', '--assets', '--shots', '--pacing', '--only'];
  const result = {};
  for (let i = 0; i < args.length; i += 2) {
    if (!known.includes(args[i]) || i + 1 >= args.length) {
      console.error(`browser_test: unknown or incomplete option ${args[i]}\n` +
                    `usage: node browser_test.mjs --site DIR [--native NTCARN --assets DIR] ` +
                    `[--shots DIR] [--pacing SECONDS] [--only WORD]`);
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

const contentTypes = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.mjs': 'text/javascript',
                       '.wasm': 'application/wasm', '.png': 'image/png' };

function serve(roots, headers = {}) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const [prefix, root] = Object.entries(roots).find(([p]) => path.startsWith(p)) || [];
    const file = root && join(root, normalize(path.slice(prefix.length) || 'index.html'));
    if (!file || !file.startsWith(root) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    const body = readFileSync(file);
    response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] || 'application/octet-stream',
                              'Content-Length': body.length, ...headers });
    response.end(body);
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// ---- pages ------------------------------------------------------------------------------------

async function openPage(browser, base, query, pageOptions = { viewport: { width: 1000, height: 820 } },
                        before = null) {
  const page = await browser.newPage(pageOptions);
  if (before) await page.addInitScript(before);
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
  check((await page.textContent('#start')).includes('tap or press a key to start'),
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
  check(sound.state === 'playing', `the sound is ${sound.state}`);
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

// The frames the page kept (window.ntcarn.captures) against the native capture of the same
// frames, served under /native/: one line for each that differs.
async function differencesFromNative(page, base, frames, folder = '') {
  const mismatches = [];
  for (const { scene, frame } of frames) {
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
    }, { frame, url: `${base}/native/${folder}${name}` });
    if (differing) mismatches.push(`${scene} (frame ${frame}): ${differing}`);
  }
  return mismatches;
}

async function framesEqualNative(browser, base, captureDir) {
  const list = comparedFrames.map((f) => f.frame).join(',');
  execFileSync(resolve(options.native), ['--headless', '--seed', '1996', '--frames', list,
                                         '--capture', captureDir], { cwd: options.assets });
  const { page, problems } = await openPage(browser, base, `?virtual&autostart&seed=1996&frames=${list}`);
  await until(page, () => window.ntcarn.phase === 'finished');
  const mismatches = await differencesFromNative(page, base, comparedFrames);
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
  // The closing screen is in the picture, and its text only where screen readers find it.
  check((await page.textContent('#closing-text')).includes('thank you for watching'),
        'the closing panel is not on the page for screen readers');
  check(!(await page.textContent('#terminal')).includes('thank you for watching'),
        'the closing panel is shown a second time under the picture');
  await shot(page, 'closing-screen.png');
  await page.keyboard.press('x');
  await until(page, () => window.ntcarn.phase === 'finished', null, 5000);
  check(await page.evaluate(() => window.ntcarn.exitCode) === 0, 'the show did not end with 0');
  noProblems(problems);
  await page.close();
}

const badAddresses = [
  { query: '?virtual&autostart&t=soon', says: "--start-at: 'soon' is not a scene (melt, intro" },
  { query: '?virtual&autostart&t=1:75', says: 'a time m:ss or a frame number.' },
  { query: '?virtual&autostart&seed=1996&t=99999', says: 'the show ends at frame 8863 (2:06.4), before the moment' },
  { query: '?virtual&autostart&frames=abc', says: '--frames' },
  { query: '?virtual&autostart&keys=up,sideways', says: '--keys' },
  { query: '?virtual&autostart&scene=nowhere', says: 'unknown scene' },
  { query: '?virtual&autostart&seed=-1', says: '--seed: -1 is not from 0 to 4294967295.' },
  // What a page cannot honour is refused, never taken and ignored.
  { query: '?virtual&autostart&args=--record%20run.mp4', says: '--record is not for the page.' },
  { query: '?virtual&autostart&args=--tty', says: '--tty is not for the page.' },
  { query: '?virtual&autostart&args=--headless=1', says: '--headless is a flag and takes no value.' },
  { query: '?virtual&autostart&args=--interpolation%20sinc', says: "--interpolation: 'sinc' is not" },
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

// A music.dat of the visitor's own is the one the show reads. The page's converter is the one of
// `ntcarn-music convert`: the same module gives the same bytes in both, and that music.dat,
// chosen on the page, plays in place of the bundled one.
async function ownMusicIsPlayed(browser, base, captureDir) {
  const module = s3mModule('Square test', 24);
  const modulePath = join(captureDir, 'square.s3m'), imagePath = join(captureDir, 'square.dat');
  writeFileSync(modulePath, module);
  execFileSync(musicTool, ['convert', modulePath, imagePath]);
  const native = readFileSync(imagePath);
  const { page, problems } = await openPage(browser, base, '?scene=titles');
  await chooseMusic(page, 'square.s3m', module);
  const converted = await page.evaluate(() => Array.from(window.ntcarn.music.image));
  check(Buffer.from(converted).equals(native),
        `the page's music.dat (${converted.length} bytes) is not ntcarn-music's (${native.length})`);
  const music = await chooseMusic(page, 'square.dat', native);
  check(music.state === 'own' && music.type === 'music.dat (S3M-type)' &&
        Math.abs(music.seconds - 7.68) < 0.05, `the music.dat is announced as ${JSON.stringify(music)}`);
  await page.click('#start');
  await until(page, () => window.ntcarn.audio.nonSilent > window.ntcarn.audio.rate, null, 60000);
  const peak = await page.evaluate(() => window.ntcarn.audio.peak);
  check(peak > 0.01 && peak < quietPeak, `the sound peaks at ${peak}, not as the quiet square wave`);
  noProblems(problems);
  await page.close();
}

// ---- the picture ----------------------------------------------------------------------------------

// The page at 1280 x 800 and 1920 x 1080: its screenshot where the canvas lies, against the same
// frame enlarged in software by the shared picture rule (the scaler of the window and the video,
// compiled into the page). The whole-number step is exact on both sides; the browser's bilinear
// step rounds its weights its own way, so a channel may differ by a level or so where two pixels
// blend (1 at worst when measured). A row or column of uneven width would differ by the contrast
// of an edge.
const pictureViewports = [{ width: 1280, height: 800 }, { width: 1920, height: 1080 }];
const pictureFrames = [
  { query: '?virtual&autostart&seed=1996&frames=540', what: 'setup' },
  { query: '?virtual&autostart&seed=1996&scene=titles&frames=1000', what: 'titles' },
  // After the whole show up to the scroller, drawn a changed part at a time.
  { query: '?virtual&autostart&seed=1996&frames=7900', what: 'credits' },
  // The VGA look: the text screen in its 9-dot cells, and changed parts of soft dots and lines.
  { query: '?virtual&autostart&seed=1996&frames=540&look=vga', what: 'setup in the VGA look' },
  { query: '?virtual&autostart&seed=1996&frames=7900&look=vga', what: 'credits in the VGA look' },
];
const pictureTolerance = 0;  // levels of 255 a channel: the page draws the rule itself

async function pictureByTheSharedRule(browser, base) {
  const failures = [];
  for (const viewport of pictureViewports) {
    for (const { query, what } of pictureFrames) {
      const { page, problems } = await openPage(browser, base, query, { viewport });
      await until(page, () => window.ntcarn.phase === 'finished');
      const box = await page.$eval('#screen', (c) => {
        const r = c.getBoundingClientRect();
        return { x: r.left, y: r.top, width: r.width, height: r.height };
      });
      const png = await page.screenshot({ clip: box });
      if (options.shots) {
        mkdirSync(options.shots, { recursive: true });
        writeFileSync(join(options.shots, `picture-${what}-${viewport.width}x${viewport.height}.png`), png);
      }
      const compared = await page.evaluate(async ({ png, tolerance }) => {
        const bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + png)).blob());
        const { width, height } = bitmap;
        const canvas = new OffscreenCanvas(width, height);
        const context = canvas.getContext('2d', { willReadFrequently: true });
        context.drawImage(bitmap, 0, 0);
        const shown = context.getImageData(0, 0, width, height).data;
        // The rule on the whole stage, where it places the picture itself.
        const { stage, area } = window.ntcarn.picture;
        if (area.width !== width || area.height !== height) return { error: `${width} x ${height} shown` };
        const at = Module._ntcarn_web_rule_picture(stage.width, stage.height);
        const rule = Module.HEAPU8.subarray(at, at + stage.width * stage.height * 4);
        let worst = 0, sum = 0, over = 0;
        for (let y = 0; y < height; ++y) {
          for (let x = 0; x < width; ++x) {
            const i = (y * width + x) * 4, j = ((y + area.top) * stage.width + x + area.left) * 4;
            for (let c = 0; c < 3; ++c) {
              const d = Math.abs(shown[i + c] - rule[j + c]);
              worst = Math.max(worst, d);
              sum += d;
              if (d > tolerance) ++over;
            }
          }
        }
        return { width, height, factor: window.ntcarn.picture.factor, worst, over,
                 mean: sum / (width * height * 3) };
      }, { png: png.toString('base64'), tolerance: pictureTolerance });
      check(!compared.error, `${what} at ${viewport.width} x ${viewport.height}: ${compared.error}`);
      const line = `${what} at ${viewport.width} x ${viewport.height}: picture ${compared.width} x ` +
        `${compared.height} (x ${compared.factor.x}, ${compared.factor.y} then smooth), channels ` +
        `differ by ${compared.mean.toFixed(3)} on average, ${compared.worst} at worst`;
      console.log(`      ${line}`);
      if (compared.over > 0) failures.push(`${line}; ${compared.over} values beyond ${pictureTolerance}`);
      noProblems(problems);
      await page.close();
    }
  }
  check(failures.length === 0, failures.join('\n'));
}

// ---- the visitor's own music ---------------------------------------------------------------------

// The square wave at 24 of 128 peaks far below the bundled song: its peak shows which music plays.
const quietPeak = 0.2;

// A small S3M built byte by byte: channel 0 plays a looped square wave of amplitude `level` (of
// 128) from row 0 on, through one pattern of 64 rows at speed 6 and tempo 125 (7.68 s a pass).
function s3mModule(title, level) {
  const b = new Uint8Array(0x220);
  const view = new DataView(b.buffer);
  b.set(new TextEncoder().encode(title), 0);
  b[0x1c] = 0x1a;
  b[0x1d] = 16;
  view.setUint16(0x20, 2, true);       // orders
  view.setUint16(0x22, 1, true);       // instruments
  view.setUint16(0x24, 1, true);       // patterns
  view.setUint16(0x28, 0x1320, true);  // saved by the tracker's version 3.20
  view.setUint16(0x2a, 2, true);       // unsigned samples
  b.set(new TextEncoder().encode('SCRM'), 0x2c);
  b.set([64, 6, 125, 0x80 | 48], 0x30);  // global volume, speed, tempo, stereo
  b.fill(255, 0x40, 0x60);
  b[0x40] = 0;                           // channel 0 on the left; the others off
  b.set([0, 255], 0x60);                 // orders: pattern 0, end
  view.setUint16(0x62, 0x100 / 16, true);
  view.setUint16(0x64, 0x180 / 16, true);
  const instrument = 0x100;
  b[instrument] = 1;
  view.setUint16(instrument + 0x0e, 0x200 / 16, true);
  view.setUint32(instrument + 0x10, 32, true);  // length
  view.setUint32(instrument + 0x18, 32, true);  // loop end
  b[instrument + 0x1c] = 64;
  b[instrument + 0x1f] = 1;                     // looped
  view.setUint32(instrument + 0x20, 8363, true);
  b.set(new TextEncoder().encode('SCRS'), instrument + 0x4c);
  const pattern = [0x60, 0x50, 1, 64, 0, ...new Array(63).fill(0)];  // C-5 of instrument 1
  view.setUint16(0x180, pattern.length, true);
  b.set(pattern, 0x182);
  for (let k = 0; k < 32; ++k) b[0x200 + k] = 128 + (k < 16 ? level : -level);
  return Buffer.from(b);
}

function noise(bytes) {
  const b = Buffer.alloc(bytes);
  let state = 1996;
  for (let i = 0; i < bytes; ++i) {
    state = (state * 22695477 + 1) >>> 0;
    b[i] = state >>> 24;
  }
  return b;
}

async function chooseMusic(page, name, buffer) {
  const verdicts = await page.evaluate(() => window.ntcarn.music.verdicts);
  const started = Date.now();
  await page.setInputFiles('#music-file', { name, mimeType: 'application/octet-stream', buffer });
  await until(page, (before) => window.ntcarn.music.verdicts > before, verdicts, 5000);
  return { ...(await page.evaluate(() => window.ntcarn.music)), ms: Date.now() - started };
}

// Each refused file, one after the other on the same page, and then a module that plays: the
// page never needs a reload. A module image is refused by the loader's own rules, so the show
// would never have reached it.
async function ownMusicJudgedAtOnce(browser, base) {
  const musicDat = readFileSync(join(options.assets, 'music.dat'));
  const good = s3mModule('Square test', 24);
  const refusedFiles = [
    { name: 'noise.bin', bytes: noise(4096), says: 'is neither an S3M, MOD or MTM module nor a music.dat' },
    { name: 'empty.mod', bytes: Buffer.alloc(0), says: 'is empty' },
    { name: 'music.dat', bytes: musicDat.subarray(0, musicDat.length >> 1), says: 'is a damaged music.dat' },
    // Zeros named as a module: refused as the module the visitor took it for.
    { name: 'zeros.mod', bytes: Buffer.alloc(1 << 20), says: '\u201Czeros.mod\u201D is not a MOD module' },
    { name: 'cut.s3m', bytes: good.subarray(0, 0x1f0), says: 'is an S3M module that cannot be read' },
  ];
  const { page, problems } = await openPage(browser, base, '?scene=titles');
  const failures = [];
  for (const { name, bytes, says } of refusedFiles) {
    const music = await chooseMusic(page, name, bytes);
    const style = await page.evaluate(() => getComputedStyle(document.getElementById('music-line')).color);
    if (music.state !== 'refused' || !music.sentence.includes(says) || !music.sentence.endsWith('.'))
      failures.push(`${name}: ${music.state}: "${music.sentence}"`);
    else if (music.ms > 1000) failures.push(`${name}: refused after ${music.ms} ms`);
    else if (style !== 'rgb(255, 85, 85)') failures.push(`${name}: the refusal is written in ${style}`);
  }
  check(failures.length === 0, failures.join('\n'));

  const music = await chooseMusic(page, 'square.s3m', good);
  check(music.state === 'own' && music.title === 'Square test' && music.type === 'S3M module',
        `the module is announced as ${JSON.stringify(music)}`);
  check(Math.abs(music.seconds - 7.68) < 0.05, `the module's length is ${music.seconds} s, not 7.68`);
  await shot(page, 'own-music.png');
  await page.click('#start');
  await until(page, () => window.ntcarn.audio.nonSilent > 2 * window.ntcarn.audio.rate, null, 60000);
  const heard = await page.evaluate(() => ({ ...window.ntcarn.audio, frames: window.ntcarn.presented.length }));
  check(heard.state === 'playing', `the sound is ${heard.state}`);
  check(heard.peak > 0.01 && heard.peak < quietPeak, `the sound peaks at ${heard.peak}`);
  check(heard.frames > 60, `only ${heard.frames} frames were shown in the music's first seconds`);
  noProblems(problems);
  await page.close();
}

// Busy work on the page's thread, as a slow page or a busy browser would cause: the worklet keeps
// playing what is queued.
async function soundRidesOverAStall(browser, base) {
  const { page, problems } = await openPage(browser, base, '?scene=titles&autostart');
  await until(page, () => window.ntcarn.audio.state === 'playing' &&
                          window.ntcarn.audio.played > window.ntcarn.audio.rate, null, 60000);
  const before = await page.evaluate(() => window.ntcarn.audio.missed);
  for (let i = 0; i < 3; ++i) {
    await page.evaluate(() => {
      const until = performance.now() + 250;
      while (performance.now() < until);
    });
    await page.waitForTimeout(1000);
  }
  const after = await page.evaluate(() => window.ntcarn.audio);
  check(after.state === 'playing', `the sound is ${after.state} after the stalls`);
  check(after.missed === before, `${after.missed - before} frames of sound were missed in three 250 ms stalls`);
  // The worklet hands its buffers back to be filled again: a new one for each hand-over would be
  // garbage on the audio thread, whose collection there can silence a busy machine.
  check(after.buffersMade <= 12, `${after.buffersMade} sample buffers were made for ` +
        `${(after.played / after.rate).toFixed(1)} s of sound, not a few used again`);
  noProblems(problems);
  await page.close();
}

// ---- phones, layout and manners -------------------------------------------------------------------

const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true,
                hasTouch: true };

// Start, the setup's questions, full screen and leaving, all by taps.
async function phoneByTaps(browser, base) {
  const { page, problems } = await openPage(browser, base, '', phone);
  await page.tap('#start');
  await until(page, () => window.ntcarn.dialogue, null, 90000);
  const sizes = await page.$$eval('#pad button', (buttons) =>
    buttons.map((b) => [b.textContent, b.getBoundingClientRect().width, b.getBoundingClientRect().height]));
  check(sizes.length === 4 && sizes.every(([, w, h]) => w >= 44 && h >= 44),
        `the setup's keys on the screen: ${JSON.stringify(sizes)}`);
  await shot(page, 'phone-setup.png');
  await page.tap('#pad [aria-label="Down"]');
  await page.tap('#pad [aria-label="Up"]');
  for (let taps = 0; await page.evaluate(() => window.ntcarn.dialogue); ++taps) {
    check(taps < 20, 'twenty taps of Enter did not end the setup');
    await page.tap('#pad button[data-key="13"]');
    await page.waitForTimeout(300);
  }
  check(await page.isHidden('#pad'), 'the setup keys stay on the screen after the setup');
  await page.tap('#fullscreen');
  await until(page, () => document.fullscreenElement !== null, null, 5000);
  // Full screen is the picture and its bar: a tap on the picture brings the bar, whose button
  // leaves.
  await page.touchscreen.tap(195, 300);
  await page.tap('#full');
  await until(page, () => document.fullscreenElement === null, null, 5000);
  await until(page, () => window.ntcarn.scene === 'part2', null, 150000);
  await shot(page, 'phone-part2.png');
  // Leaving ends the show through its shutdown, as Esc does, without a closing screen to hold.
  await page.tap('#leave');
  await until(page, () => window.ntcarn.phase === 'finished', null, 20000);
  check(await page.isVisible('#again'), 'there is no way to watch again');
  check(await page.evaluate(() => window.ntcarn.exitCode) === 0, 'the show did not end with 0');
  noProblems(problems);
  await page.close();
}

const layouts = [
  { width: 320, height: 568 }, { width: 568, height: 320 },
  { width: 390, height: 844 }, { width: 844, height: 390 },
];

async function noSidewaysScroll(browser, base) {
  const failures = [];
  for (const viewport of layouts) {
    const { page, problems } = await openPage(browser, base, '?virtual&seed=1&frames=400',
                                              { viewport, isMobile: true, hasTouch: true });
    const wide = () => document.documentElement.scrollWidth - window.innerWidth;
    const before = await page.evaluate(wide);
    await page.tap('#start');
    await until(page, () => window.ntcarn.phase === 'finished');
    const after = await page.evaluate(wide);  // with the prank's line under the picture
    if (before > 0 || after > 0)
      failures.push(`${viewport.width} x ${viewport.height}: ${before} and ${after} px too wide`);
    await shot(page, `layout-${viewport.width}x${viewport.height}.png`);
    noProblems(problems);
    await page.close();
  }
  check(failures.length === 0, failures.join('\n'));
}

// Which keys the page took from the browser: each key's default action, prevented or not.
// (Headless Chromium has no reload or find of its own to run, so the page's side is what is seen.)
const browserKeys = ['F5', 'Control+r', 'Control+f', 'Control+d', 'Control+c', 'F11', 'F12', 'Tab'];

async function preventedKeys(page, keys) {
  await page.evaluate(() => {
    window.keysSeen = [];
    window.addEventListener('keydown', (e) => {
      if (!['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) window.keysSeen.push(e.defaultPrevented);
    });
  });
  for (const key of keys) await page.keyboard.press(key);
  const prevented = await page.evaluate(() => window.keysSeen);
  return keys.filter((key, i) => prevented[i]);
}

async function browserManners(browser, base) {
  // The program arrives slowly; a click while it loads starts the show once it is there.
  const context = await browser.newContext({ viewport: { width: 1000, height: 820 } });
  const page = await context.newPage();
  await page.route('**/ntcarn.wasm', async (route) => {
    await new Promise((done) => setTimeout(done, 1500));
    await route.continue();
  });
  await page.goto(`${base}/index.html?virtual&seed=1&scene=ending`);
  check(await page.evaluate(() => window.ntcarn.phase) === 'loading', 'the page loaded at once');
  await page.click('#start');
  await until(page, () => window.ntcarn.phase !== 'loading', null, 20000);
  const loaded = await page.evaluate(() => window.ntcarn.loaded);
  const wasmBytes = statSync(join(options.site, 'ntcarn.wasm')).size;
  check(loaded.bytes === wasmBytes && loaded.total === wasmBytes,
        `loading showed ${loaded.bytes} of ${loaded.total} bytes, not of ${wasmBytes}`);
  await until(page, () => window.ntcarn.runs === 1 && window.ntcarn.phase === 'finished', null, 30000);
  const afterIt = await preventedKeys(page, browserKeys);
  check(afterIt.length === 0, `after the show the page took ${afterIt.join(', ')}`);
  await page.click('#again');
  await until(page, () => window.ntcarn.runs === 2 && window.ntcarn.phase === 'finished', null, 30000);
  check(await page.evaluate(() => window.ntcarn.exitCode) === 0, 'watching again did not end with 0');
  await context.close();

  // Before the start, F5 and the browser's shortcuts are not taken for a key that starts the show.
  const before = await openPage(browser, base, '');
  const atTheStart = await preventedKeys(before.page, browserKeys);
  check(atTheStart.length === 0, `before the start the page took ${atTheStart.join(', ')}`);
  check(await before.page.evaluate(() => window.ntcarn.phase) === 'ready',
        "the browser's keys started the show");
  noProblems(before.problems);
  await before.page.close();

  // During the show: the show's keys are the show's, everything else the browser's.
  const live = await openPage(browser, base, '?scene=part3&autostart');
  await until(live.page, () => window.ntcarn.scene === 'part3', null, 30000);
  const during = await preventedKeys(live.page, [...browserKeys, 'ArrowDown', 'd']);
  check(during.join() === 'ArrowDown,d', `during the show the page took ${during.join(', ')}`);
  noProblems(live.problems);
  await live.page.close();
}

// ---- watching like a film -----------------------------------------------------------------------

// The live run every move is checked in: its setup answered by the script, as natively.
const filmRun = { seed: '1996', keys: 'enter' };

async function openFilm(browser, base, pageOptions) {
  const opened = await openPage(browser, base, `?autostart&seed=${filmRun.seed}&keys=${filmRun.keys}`,
                                pageOptions);
  await until(opened.page, () => window.ntcarn.controls.end > 0 && !window.ntcarn.dialogue &&
                                  !document.getElementById('controls').hidden, null, 60000);
  return opened;
}

// Waits for the move asked for to be drawn, keeps that frame and returns its index.
async function landed(page, seeksBefore) {
  await until(page, (n) => window.ntcarn.seeks.length > n && window.ntcarn.controls.pending === null,
              seeksBefore, 20000);
  return page.evaluate(() => window.ntcarn.keep());
}

// Native captures of the frames kept, in the capture folder served under /native/.
function captureNatively(captureDir, frames, extra = []) {
  execFileSync(resolve(options.native), ['--headless', '--seed', filmRun.seed, '--keys', filmRun.keys,
                                         ...extra, '--frames', frames.join(','),
                                         '--capture', captureDir], { cwd: options.assets });
}

// Paused, each move lands on the frame it asks for and stays there; steps go one frame on. Keys
// across scene borders both ways, into the music's middle, before the first scene and past the
// end; the moves' frames, the steps' and the frames seen while playing on between them all equal
// the native capture of the same frames.
async function movesShowNativeFrames(browser, base, captureDir) {
  const { page, problems } = await openFilm(browser, base);
  const { scenes, end } = await page.evaluate(() => window.ntcarn.controls);
  const at = (name) => scenes.find((s) => s.name === name).frame;
  const second = Math.round(retraceHz);
  await page.keyboard.press('Space');
  check(await page.evaluate(() => window.ntcarn.controls.paused), 'Space did not pause');
  const moves = [
    { key: 'Home', to: () => at('intro') },
    { key: 'n', to: () => at('titles') },
    { key: 'PageDown', to: () => at('part2') },
    { key: 'ArrowUp', to: (from) => from + Math.round(30 * retraceHz) },      // the music's middle
    { key: 'ArrowLeft', to: (from) => from - Math.round(5 * retraceHz) },
    { key: 'ArrowRight', presses: 3, to: (from) => from + 3 * Math.round(5 * retraceHz) },  // quick
    { key: 'PageUp', to: () => at('part2') },                                 // > 2 s into part 2
    { key: 'p', to: () => at('titles') },                                     // at part 2's start
    { key: 'ArrowDown', to: () => at('intro') },                              // before the first
    { key: 'n', to: () => at('credits'), from: () => at('part3') + 100 },
    { key: 'ArrowUp', to: () => end - second, from: () => at('ending') + 300 },  // past the end
  ];
  const kept = [];
  const failures = [];
  let frame = -1;
  for (const move of moves) {
    if (move.from) {
      // Placed there by the program's own call, past the bar.
      frame = move.from();
      await page.evaluate((f) => Module._ntcarn_web_move(f), frame);
      await until(page, (f) => window.ntcarn.controls.frame === f, frame, 20000);
    }
    const seeks = await page.evaluate(() => window.ntcarn.seeks.length);
    for (let i = 0; i < (move.presses || 1); ++i) await page.keyboard.press(move.key);
    const expected = move.to(frame);
    frame = await landed(page, seeks);
    kept.push(frame);
    if (frame !== expected) failures.push(`${move.key}: frame ${frame}, not ${expected}`);
    await page.waitForTimeout(150);
    if (await page.evaluate(() => window.ntcarn.controls.frame) !== frame) failures.push(`${move.key}: not paused`);
  }
  // Steps, then playing on for a while with a few frames kept on the way, then steps again.
  for (let i = 0; i < 3; ++i) {
    await page.keyboard.press('.');
    await until(page, (f) => window.ntcarn.controls.frame === f, frame + 1, 5000);
    kept.push(frame = await page.evaluate(() => window.ntcarn.keep()));
  }
  await page.keyboard.press('Home');
  await until(page, () => window.ntcarn.controls.pending === null, null, 20000);
  await page.keyboard.press('Space');
  for (let i = 0; i < 4; ++i) {
    await page.waitForTimeout(400);
    kept.push(await page.evaluate(() => window.ntcarn.keep()));
  }
  await page.keyboard.press('.');
  await page.waitForTimeout(300);
  frame = await page.evaluate(() => window.ntcarn.keep());
  kept.push(frame);
  await page.keyboard.press('.');
  await until(page, (f) => window.ntcarn.controls.frame === f, frame + 1, 5000);
  kept.push(await page.evaluate(() => window.ntcarn.keep()));
  check(failures.length === 0, failures.join('\n'));
  const frames = [...new Set(kept)].sort((a, b) => a - b);
  captureNatively(captureDir, frames);
  const mismatches = await differencesFromNative(page, base, frames.map((f) => ({ scene: 'kept', frame: f })));
  check(mismatches.length === 0, mismatches.join('\n'));
  noProblems(problems);
  await page.close();
}

// The sound after a move: the card's stream, as the page renders it from the move on, is the
// native run's WAV from the frame moved to, sample for sample. Paused, the page fills its half
// second queue at once, which is what is compared.
async function soundAfterAMove(browser, base, captureDir) {
  const wav = join(captureDir, 'film.wav');
  execFileSync(resolve(options.native), ['--headless', '--seed', filmRun.seed, '--keys', filmRun.keys,
                                         '--wav', wav], { cwd: options.assets });
  const { page, problems } = await openFilm(browser, base);
  const { scenes } = await page.evaluate(() => window.ntcarn.controls);
  await page.keyboard.press('Space');
  const target = scenes.find((s) => s.name === 'part2').frame + 1234;
  // Every opening of the page's sound starts a new recording of what is rendered for it.
  await page.evaluate(() => {
    const audio = window.ntcarnPage.audio, open = audio.open, render = Module._ntcarn_web_audio_render;
    window.heard = [];
    audio.open = function (rate) { window.heard = []; return open.call(this, rate); };
    Module._ntcarn_web_audio_render = (frames) => {
      const at = render(frames);
      if (at) window.heard.push(...Module.HEAPF32.subarray(at >> 2, (at >> 2) + 2 * frames));
      return at;
    };
  });
  await page.evaluate((f) => Module._ntcarn_web_move(f), target);
  await until(page, () => window.heard.length >= 2 * 8192, null, 20000);
  const { heard, rate } = await page.evaluate(() => ({ heard: window.heard.slice(0, 2 * 8192),
                                                        rate: window.ntcarn.audio.rate }));
  const bytes = readFileSync(wav);
  const channels = bytes.readUInt16LE(22), wavRate = bytes.readUInt32LE(24), bits = bytes.readUInt16LE(34);
  check(channels === 2 && bits === 16 && wavRate === rate,
        `the WAV is ${channels} x ${bits} bits at ${wavRate} Hz, the page plays at ${rate} Hz`);
  const data = bytes.indexOf('data', 36) + 8;
  const first = Number(BigInt(target) * 718400n * BigInt(rate) / 50350000n);
  let differing = 0;
  for (let i = 0; i < heard.length; ++i)
    if (heard[i] !== bytes.readInt16LE(data + (2 * first + i) * 2) / 32768) ++differing;
  check(differing === 0, `${differing} of ${heard.length} samples after the move differ from the WAV's`);
  noProblems(problems);
  await page.close();
}

// &t= as a scene, a time and a frame: the page starts there and shows the frames of native
// --start-at, which are those of the run watched up to it.
const startMoments = [
  { t: 'titles', frame: 2121 },
  { t: '1:05.5', frame: Number((65500n * 50350000n + 718400n * 1000n - 1n) / (718400n * 1000n)) },
  { t: '6000', frame: 6000 },
];

async function startAnywhere(browser, base, captureDir) {
  const failures = [];
  for (const { t, frame } of startMoments) {
    const frames = [frame, frame + 7];
    const folder = join(captureDir, 'start-' + frame);
    execFileSync(resolve(options.native), ['--headless', '--seed', '1996', '--start-at', t,
                                           '--frames', frames.join(','), '--capture', folder],
                 { cwd: options.assets });
    const watched = join(captureDir, 'watched-' + frame);
    execFileSync(resolve(options.native), ['--headless', '--seed', '1996', '--frames',
                                           frames.join(','), '--capture', watched], { cwd: options.assets });
    for (const f of frames) {
      const name = `frame-${String(f).padStart(6, '0')}.png`;
      if (!readFileSync(join(folder, name)).equals(readFileSync(join(watched, name))))
        failures.push(`t=${t}: --start-at's frame ${f} is not the frame watched up to it`);
    }
    const { page, problems } = await openPage(browser, base,
                                              `?autostart&seed=1996&t=${t}&frames=${frames.join(',')}`);
    await until(page, () => window.ntcarn.phase === 'finished', null, 60000);
    const first = await page.evaluate(() => Math.min(...Object.keys(window.ntcarn.captures).map(Number)));
    if (first !== frame) failures.push(`t=${t}: the first frame kept is ${first}, not ${frame}`);
    failures.push(...await differencesFromNative(page, base,
      frames.map((f) => ({ scene: 't=' + t, frame: f })), `start-${frame}/`));
    noProblems(problems);
    await page.close();
  }
  check(failures.length === 0, failures.join('\n'));
}

// The control scripts every face runs (tests/support/watch_scripts.txt): keys with their spacing,
// quick presses while a move catches up, steps, the closing screen's moves back. Each lands on the
// frame, status line and snapshot name the table gives, as the watch alone and the native live
// session land them, and a paused landing's frame is the native capture's.
function watchScripts() {
  const text = readFileSync(new URL('../support/watch_scripts.txt', import.meta.url), 'utf8');
  const table = { seed: '', scenes: {}, end: 0, scripts: [] };
  const domKeys = { space: ' ', '.': '.', left: 'ArrowLeft', right: 'ArrowRight', down: 'ArrowDown',
                    up: 'ArrowUp', pgup: 'PageUp', pgdn: 'PageDown', home: 'Home' };
  for (const line of text.split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const words = line.split(' ');
    if (words[0] === 'seed') { table.seed = words[1]; continue; }
    if (words[0] === 'timeline') {
      for (let i = 1; i + 1 < words.length; i += 2)
        if (words[i] === 'end') table.end = Number(words[i + 1]);
        else table.scenes[words[i]] = Number(words[i + 1]);
      continue;
    }
    const [what, from, keys, frame, status, snapshot] = line.split(' | ');
    const presses = [];
    for (const key of keys.split(' ')) {
      const [, name, count, gap] = /^([^*@]+)(?:\*(\d+))?(?:@(\d+))?$/.exec(key);
      for (let i = 0; i < Number(count || 1); ++i) presses.push({ key: domKeys[name], gapMs: Number(gap || 30) });
    }
    const [fromFrame, how] = from.split(' ');
    table.scripts.push({ what, from: how || from, fromFrame: Number(fromFrame), presses,
                         frame: frame === '-' ? null : Number(frame),
                         status: status === '-' ? null : status, snapshot: snapshot === '-' ? null : snapshot });
  }
  return table;
}

async function controlScriptsLand(browser, base, captureDir) {
  const table = watchScripts();
  check(table.seed === filmRun.seed, `the scripts' run is seed ${table.seed}, the page's film ${filmRun.seed}`);
  const failures = [];
  const kept = [];
  let opened = null;
  // The frames kept on a page are compared with the native captures before it goes.
  const compareKept = async () => {
    if (!kept.length) return;
    const frames = [...new Set(kept.splice(0))].sort((a, b) => a - b);
    const folder = `scripts-${frames.join('-')}`;
    captureNatively(join(captureDir, folder), frames);
    failures.push(...await differencesFromNative(opened.page, base,
      frames.map((f) => ({ scene: 'script', frame: f })), folder + '/'));
  };
  const fresh = async () => {
    if (opened) {
      await compareKept();
      noProblems(opened.problems);
      await opened.page.close();
    }
    opened = await openFilm(browser, base);
    const { scenes, end } = await opened.page.evaluate(() => window.ntcarn.controls);
    const timeline = Object.fromEntries(scenes.map((s) => [s.name, s.frame]));
    check(JSON.stringify(timeline) === JSON.stringify(table.scenes) && end === table.end,
          `the page's timeline ${JSON.stringify(timeline)} to ${end} is not the table's`);
  };
  await fresh();
  const watchSays = (page) => page.evaluate(() => {
    const here = Module._ntcarn_web_here(), name = Module._ntcarn_web_snapshot() >> 2;
    return { here, status: Module.UTF8ToString(Module._ntcarn_web_status(here)),
             snapshot: Module.UTF8ToString(Module.HEAP32[name]), phase: window.ntcarn.phase,
             paused: window.ntcarn.controls.paused, seeks: window.ntcarn.seeks.length };
  });
  for (const script of table.scripts) {
    if (script.from === 'setup') continue;  // the bar waits for the setup's end (the page's film)
    let { page } = opened;
    const failed = (text) => failures.push(`${script.what}: ${text}`);
    if (script.from === 'over') {
      // The closing screen: a key that does nothing there lets it go, so each starts afresh.
      await fresh();
      page = opened.page;
      await page.evaluate((f) => Module._ntcarn_web_move(f), table.end);
      await until(page, () => window.ntcarn.phase === 'holding', null, 20000);
    } else {
      if (opened.page.isClosed() || (await page.evaluate(() => window.ntcarn.phase)) !== 'running') {
        await fresh();
        page = opened.page;
      }
      const paused = await page.evaluate(() => window.ntcarn.controls.paused);
      if (paused !== (script.from === 'paused')) await page.keyboard.press('Space');
      await page.evaluate((f) => Module._ntcarn_web_move(f), script.fromFrame);
      await until(page, (f) => window.ntcarn.controls.frame >= f, script.fromFrame, 20000);
    }
    const before = await watchSays(page);
    for (const { key, gapMs } of script.presses) {
      await page.keyboard.press(key === ' ' ? 'Space' : key);
      await page.waitForTimeout(gapMs);
    }
    const after = await watchSays(page);
    if (script.frame === null) {
      if (after.seeks !== before.seeks || after.here < before.here) failed(`moved to ${after.here}`);
    } else if (script.from === 'paused') {
      try {
        await until(page, (f) => window.ntcarn.controls.frame === f && window.ntcarn.controls.pending === null,
                    script.frame, 20000);
        kept.push(await page.evaluate(() => window.ntcarn.keep()));
      } catch (e) {
        failed(`landed at ${(await watchSays(page)).here}, not ${script.frame}`);
        continue;
      }
    } else if (after.here < script.frame || after.here > script.frame + 35) {
      failed(`moved to ${after.here}, not ${script.frame} (playing on from there)`);
    }
    const landed = await watchSays(page);
    if (script.status && landed.status !== script.status) failed(`the status reads "${landed.status}"`);
    if (script.snapshot && landed.snapshot !== script.snapshot) failed(`the snapshot is ${landed.snapshot}`);
    if (script.from === 'over' && script.frame !== null && landed.phase !== 'running')
      failed(`a move back left the page ${landed.phase}`);
    // The next script starts once this one's move is drawn.
    if (landed.phase === 'running')
      await until(page, () => window.ntcarn.controls.pending === null, null, 20000);
  }
  await compareKept();
  noProblems(opened.problems);
  await opened.page.close();
  check(failures.length === 0, failures.join('\n'));
}

// A page opened at a moment (&t=) opens one sound output and plays one stream; steps while paused
// let the stepped frames' sound go unheard, so the music goes on from the frame shown.
// The browser's own count: every sound output node the page makes, and how many play at once.
function countSoundOutputs() {
  const Real = window.AudioWorkletNode;
  const count = window.soundOutputs = { made: 0, playing: 0, most: 0 };
  window.AudioWorkletNode = class extends Real {
    constructor(...args) {
      super(...args);
      ++count.made;
    }
    connect(...args) {
      count.most = Math.max(count.most, ++count.playing);
      return super.connect(...args);
    }
    disconnect(...args) {
      --count.playing;
      return super.disconnect(...args);
    }
  };
}

async function oneSoundAtAMoment(browser, base) {
  for (const t of ['intro', 'titles', '1:05.5', '6000']) {
    const { page, problems } = await openPage(browser, base, `?autostart&seed=1996&t=${t}`,
                                              undefined, countSoundOutputs);
    await until(page, () => window.ntcarn.audio.state === 'playing' &&
                            window.ntcarn.audio.played > window.ntcarn.audio.rate, null, 60000);
    await page.waitForTimeout(500);
    const outputs = await page.evaluate(() => window.soundOutputs);
    check(outputs.made === 1 && outputs.playing === 1, `t=${t}: ${outputs.made} sound outputs made, ` +
          `${outputs.playing} playing, at most ${outputs.most} at once`);
    noProblems(problems);
    await page.close();
  }
  const { page, problems } = await openPage(browser, base, `?autostart&seed=1996&keys=enter&t=part2`,
                                            undefined, countSoundOutputs);
  await until(page, () => window.ntcarn.controls.end > 0 && !window.ntcarn.dialogue, null, 60000);
  await page.keyboard.press('Space');
  await page.waitForTimeout(300);
  const skippedBefore = await page.evaluate(() => window.ntcarn.audio.skipped);
  const frameBefore = await page.evaluate(() => window.ntcarn.controls.frame);
  for (let i = 0; i < 10; ++i) {
    await page.keyboard.press('.');
    await page.waitForTimeout(40);
  }
  await until(page, (f) => window.ntcarn.controls.frame === f, frameBefore + 10, 5000);
  await page.keyboard.press('Space');
  await page.waitForTimeout(300);
  const { skipped, rate } = await page.evaluate(() => window.ntcarn.audio);
  const expected = 10 * 718400 * rate / 50350000;
  check(Math.abs(skipped - skippedBefore - expected) < rate / 70,
        `${skipped - skippedBefore} frames of sound let go over 10 steps, not ${expected.toFixed(0)}`);
  const after = await page.evaluate(() => window.soundOutputs);
  check(after.most === 1, `at most ${after.most} sound outputs at once`);
  noProblems(problems);
  await page.close();
}

// A PNG's chunks by type, the image data inflated.
function pngParts(bytes) {
  const parts = {};
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IDAT') data.push(body);
    else parts[type] = body.toString('hex');
    at += length + 12;
  }
  parts.pixels = inflateSync(Buffer.concat(data));
  return parts;
}

// The snapshot's PNG against --capture's of the same frame: header, palette, pixel shape and
// every palette index the same; only the compression may differ. A text mode's frame brings its
// .cells too, the same bytes. Saved by the key and by the bar's button, named after the scene
// and the frame.
const snapshotCases = [
  { how: 'key', scene: 'start', files: ['.png', '.cells'] },  // paused in the melt, text mode
  { how: 'key', scene: 'titles', offset: 40, files: ['.png'] },
  { how: 'button', scene: 'titles', offset: 600, files: ['.png'] },
];

async function snapshotIsTheCapture(browser, base, captureDir) {
  const { page, problems } = await openFilm(browser, base);
  await page.keyboard.press('Space');
  const { scenes } = await page.evaluate(() => window.ntcarn.controls);
  const downloads = [];
  page.on('download', (d) => downloads.push(d));
  const failures = [];
  for (const { how, scene, offset, files } of snapshotCases) {
    let target = await page.evaluate(() => window.ntcarn.controls.frame);
    if (offset !== undefined) {
      target = scenes.find((s) => s.name === scene).frame + offset;
      await page.evaluate((f) => Module._ntcarn_web_move(f), target);
      await until(page, (f) => window.ntcarn.controls.frame === f, target, 20000);
    }
    downloads.length = 0;
    await (how === 'key' ? page.keyboard.press('s') : page.click('#snap'));
    await until(page, () => !document.getElementById('note').hidden, null, 5000);
    await new Promise((done) => setTimeout(done, 500));
    const stem = `ntcarn-${String(target).padStart(6, '0')}-${scene}`;
    const names = downloads.map((d) => d.suggestedFilename());
    if (names.join() !== files.map((f) => stem + f).join()) {
      failures.push(`${how} at ${target}: saved ${names.join(', ')}`);
      continue;
    }
    captureNatively(join(captureDir, 'snap'), [target]);
    const native = (ending) => readFileSync(join(captureDir, 'snap', `frame-${String(target).padStart(6, '0')}${ending}`));
    const [ours, theirs] = [pngParts(readFileSync(await downloads[0].path())), pngParts(native('.png'))];
    for (const part of ['IHDR', 'PLTE', 'pHYs'])
      if (ours[part] !== theirs[part]) failures.push(`${how} at ${target}: ${part} differs`);
    if (!ours.pixels.equals(theirs.pixels)) failures.push(`${how} at ${target}: the palette indices differ`);
    if (files.length > 1 && !readFileSync(await downloads[1].path()).equals(native('.cells')))
      failures.push(`${how} at ${target}: the .cells differ`);
    const said = await page.textContent('#note');
    if (!said.includes(stem + '.png') || !said.includes('downloads'))
      failures.push(`${how} at ${target}: the page says "${said}"`);
  }
  check(failures.length === 0, failures.join('\n'));
  noProblems(problems);
  await page.close();
}

// The bar by mouse on a desktop and by finger on a phone: play and pause, a move on the
// timeline, buttons big enough for a finger; it goes after a rest and comes back on a move or a
// tap; the status line and the link to the moment.
async function barByMouseAndTouch(browser, base) {
  const failures = [];
  for (const [what, pageOptions] of [['desktop', { viewport: { width: 1280, height: 800 } }],
                                     ['phone', phone]]) {
    const touch = what === 'phone';
    const { page, problems } = await openFilm(browser, base, pageOptions);
    const press = (selector) => (touch ? page.tap(selector) : page.click(selector));
    // Untouched since it loaded, the bar has gone: a tap or a move on the picture brings it.
    const wake = () => (touch ? page.touchscreen.tap(200, 100) : page.mouse.move(400, 300));
    await wake();
    await press('#play');
    if (!(await page.evaluate(() => window.ntcarn.controls.paused))) failures.push(`${what}: #play did not pause`);
    const track = await page.$eval('#track', (t) => {
      const r = t.getBoundingClientRect();
      return { x: r.left, y: r.top + r.height / 2, width: r.width, height: r.height };
    });
    const { end } = await page.evaluate(() => window.ntcarn.controls);
    const seeks = await page.evaluate(() => window.ntcarn.seeks.length);
    const x = track.x + track.width * 0.6, y = track.y;
    if (touch) await page.touchscreen.tap(x, y);
    else await page.mouse.click(x, y);
    const frame = await landed(page, seeks);
    if (Math.abs(frame - 0.6 * end) > end / 100) failures.push(`${what}: the timeline at 60 % moved to frame ${frame} of ${end}`);
    if (!(await page.evaluate(() => window.ntcarn.controls.paused))) failures.push(`${what}: a move unpaused the show`);
    if (touch) {
      const small = await page.$$eval('#controls button, #track', (all) => all
        .map((b) => [b.id || b.textContent, b.getBoundingClientRect()])
        .filter(([, r]) => r.height < 44 || (r.width < 44)).map(([id]) => id));
      if (small.length) failures.push(`phone: smaller than a finger: ${small.join(', ')}`);
    }
    await press('#play');
    await page.mouse.move(5, 5);
    await page.waitForTimeout(3200);
    if (!(await page.evaluate(() => document.getElementById('stage').classList.contains('idle'))))
      failures.push(`${what}: the bar stays while the show plays untouched`);
    await wake();
    if (await page.evaluate(() => document.getElementById('stage').classList.contains('idle')))
      failures.push(`${what}: the bar does not come back`);
    await page.keyboard.press('i');
    const status = await page.textContent('#osd');
    if (!(await page.isVisible('#osd')) || !/:\d\d\.\d {2}(playing|paused) {2}frame \d+$/.test(status))
      failures.push(`${what}: the status line reads "${status}"`);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']).catch(() => {});
    await press('#link');
    const link = new URL(await page.evaluate(() => window.ntcarn.link));
    if (link.searchParams.get('seed') !== filmRun.seed || !/^\d+:\d\d\.\d{3}$/.test(link.searchParams.get('t')))
      failures.push(`${what}: the link is ${link}`);
    noProblems(problems);
    await page.close();
  }
  check(failures.length === 0, failures.join('\n'));
}

// ---- first contact: the bar on touch screens, the keyboard, full screen, where it is put ------

// Where a box and the picture (the canvas) overlap, as a share of the picture.
function coveredShare(page, selector) {
  return page.evaluate((selector) => {
    const a = document.getElementById('screen').getBoundingClientRect();
    const b = document.querySelector(selector).getBoundingClientRect();
    const w = Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left));
    const h = Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
    return { share: (w * h) / (a.width * a.height), picture: [a.width, a.height], bar: b.height };
  }, selector);
}

const idle = (page) => page.evaluate(() => document.getElementById('stage').classList.contains('idle'));

// Touch screens upright and on their side: the bar is one row of finger-sized controls over at
// most a fifth of the picture, shown by a tap on the picture and gone three seconds after the
// last touch, a tap on its own buttons included (which leaves it :hover). On its side a phone's
// picture takes the whole height and the page does not scroll.
const touchScreens = [
  { width: 390, height: 844 },
  { width: 844, height: 390, picture: [520, 390] },
  { width: 320, height: 568 },
];

async function touchBar(browser, base) {
  const failures = [];
  for (const { width, height, picture } of touchScreens) {
    const size = `${width} x ${height}`;
    const { page, problems } = await openFilm(browser, base, { viewport: { width, height },
      deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    const box = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
    await page.touchscreen.tap(box.left + box.width / 2, box.top + box.height / 3);
    if (await idle(page)) failures.push(`${size}: a tap on the picture does not show the bar`);
    const covered = await coveredShare(page, '#controls');
    console.log(`      ${size}: the bar covers ${(100 * covered.share).toFixed(1)} % of the ` +
                `${covered.picture.join(' x ')} picture (${covered.bar} px high)`);
    if (covered.share > 0.2) failures.push(`${size}: the bar covers ${(100 * covered.share).toFixed(1)} %`);
    const rows = await page.$$eval('#controls > *', (all) => new Set(all
      .filter((e) => e.getBoundingClientRect().width > 0 && getComputedStyle(e).position !== 'absolute')
      .map((e) => Math.round(e.getBoundingClientRect().top + e.getBoundingClientRect().height / 2))).size);
    if (rows !== 1) failures.push(`${size}: the bar's controls are in ${rows} rows`);
    const small = await page.$$eval('#controls button, #track', (all) => all
      .map((b) => [b.id, b.getBoundingClientRect()])
      .filter(([, r]) => r.width > 0 && (r.height < 44 || r.width < 44)).map(([id]) => id));
    if (small.length) failures.push(`${size}: smaller than a finger: ${small.join(', ')}`);
    if (picture && (covered.picture[0] !== picture[0] || covered.picture[1] !== picture[1]))
      failures.push(`${size}: the picture is ${covered.picture.join(' x ')}, not ${picture.join(' x ')}`);
    const scrolls = await page.evaluate(() => [document.documentElement.scrollWidth - innerWidth,
                                               document.documentElement.scrollHeight - innerHeight]);
    if (picture && (scrolls[0] > 0 || scrolls[1] > 0)) failures.push(`${size}: the page scrolls by ${scrolls}`);
    await shot(page, `touch-${width}x${height}-bar-shown.png`);
    // Two taps on the bar's play button: paused and playing again, the bar under the finger.
    await page.tap('#play');
    await page.tap('#play');
    await page.waitForTimeout(2500);
    if (await idle(page)) failures.push(`${size}: the bar went before three seconds`);
    await page.waitForTimeout(1000);
    if (!(await idle(page))) failures.push(`${size}: the bar stays three seconds after the last touch`);
    await shot(page, `touch-${width}x${height}-bar-hidden.png`);
    noProblems(problems);
    await page.close();
  }
  check(failures.length === 0, failures.join('\n'));
}

// The page's controls in the browser's accessibility tree, by the DevTools protocol: each
// focusable node's role, name and value.
async function accessibleControls(page) {
  const session = await page.context().newCDPSession(page);
  // The tree is made once asked for; the second reading has the values the page set since.
  await session.send('Accessibility.enable');
  await page.waitForTimeout(300);
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  const property = (node, name) => node.properties?.find((p) => p.name === name)?.value?.value;
  return nodes.filter((n) => !n.ignored && property(n, 'focusable'))
    .map((n) => ({ role: n.role?.value, name: n.name?.value || '', value: n.value?.value,
                   max: property(n, 'valuemax') }));
}

// Tab from the top of the page: every control is reached, in the page's order, with its ring of
// focus drawn and a name for assistive technology. Before the start and during the show.
const tabStops = {
  before: ['start', 'fullscreen', 'music-choice'],
  during: ['play', 'track', 'volume', 'snap', 'look', 'link', 'full', 'fullscreen', 'leave'],
};

async function tabThrough(page) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const reached = [];
  for (let i = 0; i < 20; ++i) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      const style = getComputedStyle(e);
      return { id: e.id, ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 };
    });
    if (!stop || (reached.length && stop.id === reached[0].id)) break;
    reached.push(stop);
  }
  return reached;
}

async function everyControlByKeyboard(browser, base) {
  const failures = [];
  const { page: before, problems: beforeProblems } = await openPage(browser, base, '');
  const first = await tabThrough(before);
  if (first.map((s) => s.id).join() !== tabStops.before.join())
    failures.push(`before the start Tab reaches ${first.map((s) => s.id).join(', ')}`);
  // Enter on the music chooser opens the file dialogue.
  let chooser = false;
  before.on('filechooser', () => { chooser = true; });
  await before.waitForTimeout(300);  // the browser told to hand the dialogue over
  await before.focus('#music-choice');
  await before.keyboard.press('Enter');
  for (let i = 0; i < 50 && !chooser; ++i) await before.waitForTimeout(100);
  if (!chooser) failures.push('Enter on "Your own music…" opens no file dialogue');
  noProblems(beforeProblems);
  await before.close();

  const { page, problems } = await openFilm(browser, base, { viewport: { width: 1280, height: 800 } });
  await page.keyboard.press('Space');  // paused: the timeline's text stays put
  const during = await tabThrough(page);
  if (during.map((s) => s.id).join() !== tabStops.during.join())
    failures.push(`during the show Tab reaches ${during.map((s) => s.id).join(', ')}`);
  const ringless = during.filter((s) => !s.ring).map((s) => s.id);
  if (ringless.length) failures.push(`no visible ring of focus on ${ringless.join(', ')}`);
  await page.focus('#track');
  const controls = await accessibleControls(page);
  const nameless = controls.filter((c) => !c.name.trim());
  if (nameless.length) failures.push(`controls without a name: ${JSON.stringify(nameless)}`);
  if (controls.length < tabStops.during.length)
    failures.push(`the accessibility tree has ${controls.length} controls: ${JSON.stringify(controls)}`);
  // The tree gives the slider's value and range, in seconds; its spoken text (which this browser's protocol
  // leaves out of the tree) is read from the page.
  const timeline = controls.find((c) => c.name === 'Time in the show');
  const { frame, end } = await page.evaluate(() => window.ntcarn.controls);
  const spoken = await page.getAttribute('#track', 'aria-valuetext');
  const seconds = (f) => Math.floor(f / retraceHz);
  if (!timeline || timeline.role !== 'slider' || timeline.value !== seconds(frame) ||
      timeline.max !== seconds(end) ||
      !/^[a-z]+( [a-z]+)?, \d+:\d\d, paused$/.test(spoken || ''))
    failures.push(`the timeline reads ${JSON.stringify(timeline)}, "${spoken}" at frame ${frame} of ${end}`);
  check(failures.length === 0, failures.join('\n'));
  noProblems(problems);
  await page.close();
}

// A focused slider's keys move that slider only: the volume's arrows leave the show where it is;
// the timeline's move the show by its own steps and leave the volume alone.
const sliderKeyCases = [
  { focus: '#volume', keys: ['ArrowLeft', 'ArrowLeft'], volume: 0.9, by: 0 },
  { focus: '#volume', keys: ['ArrowUp'], volume: 0.95, by: 0 },
  { focus: '#track', keys: ['ArrowRight'], volume: 0.95, by: Math.round(5 * retraceHz) },
  { focus: '#track', keys: ['ArrowUp'], volume: 0.95, by: Math.round(5 * retraceHz) },
];

async function focusedSliderKeys(browser, base) {
  const { page, problems } = await openFilm(browser, base, { viewport: { width: 1280, height: 800 } });
  await page.keyboard.press('Space');
  // Paused in the titles, where five seconds either way stay in the show.
  const titles = await page.evaluate(() => window.ntcarn.controls.scenes.find((s) => s.name === 'titles').frame);
  await page.evaluate((f) => Module._ntcarn_web_move(f), titles + 200);
  await until(page, (f) => window.ntcarn.controls.frame === f, titles + 200, 20000);
  const failures = [];
  for (const { focus, keys, volume, by } of sliderKeyCases) {
    const what = `${keys.join(' ')} on ${focus}`;
    await page.mouse.move(640, 300);  // the bar in sight
    await page.focus(focus);
    const from = await page.evaluate(() => window.ntcarn.controls.frame);
    const seeks = await page.evaluate(() => window.ntcarn.seeks.length);
    for (const key of keys) await page.keyboard.press(key);
    const frame = by ? await landed(page, seeks) : (await page.waitForTimeout(400),
      await page.evaluate(() => window.ntcarn.controls.frame));
    const level = await page.evaluate(() => window.ntcarnPage.audio.level);
    if (frame !== from + by) failures.push(`${what}: the show went from ${from} to ${frame}`);
    if (Math.abs(level - volume) > 1e-9) failures.push(`${what}: the volume is ${level}, not ${volume}`);
  }
  check(failures.length === 0, failures.join('\n'));
  noProblems(problems);
  await page.close();
}

// Full screen: the picture at the screen's largest 4:3 size and the bar over it, through the
// setup and after it, without moving when the setup ends. The setup's on-screen keys show on a
// touch screen only, over the picture; the bar's control says how to leave.
const fullScreens = [
  { what: 'a desktop at 1920 x 1080', picture: '1440 x 1080', pad: false,
    pageOptions: { viewport: { width: 1920, height: 1080 } } },
  { what: 'a phone on its side at 844 x 390', picture: '520 x 390', pad: true,
    pageOptions: { viewport: { width: 844, height: 390 }, deviceScaleFactor: 2, isMobile: true,
                   hasTouch: true } },
];

async function fullScreenFills(browser, base) {
  const failures = [];
  for (const { what, picture, pad, pageOptions } of fullScreens) {
    const { page, problems } = await openPage(browser, base, '?seed=1996', pageOptions);
    const { width, height } = pageOptions.viewport;
    const touch = pageOptions.hasTouch;
    await (touch ? page.tap('#fullscreen') : page.click('#fullscreen'));
    await until(page, () => document.fullscreenElement !== null, null, 5000);
    await (touch ? page.touchscreen.tap(width / 2, height / 3) : page.mouse.click(width / 2, height / 3));
    await until(page, () => window.ntcarn.dialogue, null, 90000);
    await page.waitForTimeout(300);
    const measure = () => page.evaluate(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return [r.width, r.height].join(' x ') + ' at ' + [r.left, r.top].join(', ');
    });
    const inSetup = await measure();
    if (!inSetup.startsWith(picture + ' ')) failures.push(`${what}: in the setup the picture is ${inSetup}`);
    if (await page.isVisible('#pad') !== pad)
      failures.push(`${what}: the setup's on-screen keys are ${pad ? 'not ' : ''}shown`);
    await shot(page, `fullscreen-${width}x${height}-setup.png`);
    while (await page.evaluate(() => window.ntcarn.dialogue)) {
      await (touch ? page.tap('#pad button[data-key="13"]') : page.keyboard.press('Enter'));
      await page.waitForTimeout(250);
    }
    await until(page, () => !document.getElementById('controls').hidden, null, 60000);
    await (touch ? page.touchscreen.tap(width / 2, height / 3) : page.mouse.move(width / 2, height / 2));
    const after = await measure();
    if (after !== inSetup) failures.push(`${what}: the picture went from ${inSetup} to ${after}`);
    const covered = await coveredShare(page, '#controls');
    console.log(`      full screen on ${what}: the picture is ${after}; the bar covers ` +
                `${(100 * covered.share).toFixed(1)} % of it (${covered.bar} px high)`);
    const leave = await page.getAttribute('#full', 'aria-label');
    if (leave !== 'Leave full screen') failures.push(`${what}: the bar's full-screen button says "${leave}"`);
    await shot(page, `fullscreen-${width}x${height}.png`);
    await (touch ? page.tap('#full') : page.click('#full'));
    await until(page, () => document.fullscreenElement === null, null, 5000);
    noProblems(problems);
    await page.close();
  }
  check(failures.length === 0, failures.join('\n'));
}

// Served under a strict Content-Security-Policy (the page's own files only, WebAssembly allowed):
// styled, and with sound through its worklet; no violation reported. The browser's own notices
// (a ResizeObserver loop) do not reach the panel under the picture.
const strictPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'";

async function strictPolicyPage(browser) {
  const server = await serve({ '/': resolve(options.site) + '/' }, { 'Content-Security-Policy': strictPolicy });
  try {
    const base = `http://127.0.0.1:${server.address().port}`;
    const { page, problems } = await openPage(browser, base, '?scene=titles&autostart');
    const blocked = [];
    await page.exposeFunction('violated', (what) => blocked.push(what));
    await page.evaluate(() => document.addEventListener('securitypolicyviolation',
      (e) => window.violated(e.violatedDirective + ' ' + e.blockedURI)));
    await until(page, () => window.ntcarn.audio.state === 'playing' &&
                            window.ntcarn.audio.nonSilent > window.ntcarn.audio.rate, null, 60000);
    const styled = await page.evaluate(() => [getComputedStyle(document.getElementById('controls')).position,
                                              getComputedStyle(document.body).backgroundColor].join());
    check(styled === 'absolute,rgb(0, 0, 0)', `under the policy the page is not styled (${styled})`);
    await page.evaluate(() => window.dispatchEvent(new ErrorEvent('error',
      { message: 'ResizeObserver loop completed with undelivered notifications.' })));
    const panel = await page.textContent('#terminal');
    check(!panel.includes('ResizeObserver'), `the panel shows "${panel}"`);
    check(blocked.length === 0, `the policy blocked ${blocked.join(', ')}`);
    noProblems(problems);
    await page.close();
  } finally {
    server.close();
  }
}

// Opened as a file: a sentence saying to serve it, with the command, instead of "Loading…".
async function openedAsAFile(browser) {
  const page = await browser.newPage();
  await page.goto('file://' + join(resolve(options.site), 'index.html'));
  await until(page, () => window.ntcarn && window.ntcarn.phase === 'unserved', null, 5000);
  const said = (await page.textContent('#start-text')) + ' ' + (await page.textContent('#terminal'));
  check(said.includes('opened through a web server') && said.includes('python3 scripts/serve-web.py'),
        `opened as a file the page says "${said}"`);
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
      ['a music.dat chosen on the page is the one the show reads, converted as natively', ownMusicIsPlayed],
      ['frames of every scene equal the native headless capture', framesEqualNative],
      ['the closing screen is held until a key, with the panel on the page', closingScreenHeld],
      ['keys on the page answer the setup screens and the chosen card plays', liveKeysAndSound],
      ['own music is judged at once: refusals in one sentence, then a module that plays',
       ownMusicJudgedAtOnce],
      ['a 250 ms stall of the page leaves the sound without an underrun; its buffers are used again',
       soundRidesOverAStall],
      ['a phone answers the setup by taps and reaches part two', phoneByTaps],
      ['the picture is enlarged by the shared rule at 1280 x 800 and 1920 x 1080', pictureByTheSharedRule],
      ['no page width from 320 px up scrolls sideways, upright or on its side', noSidewaysScroll],
      ['the browser keeps its keys; a click while loading starts the show; watching again',
       browserManners],
      ['moves, pauses and steps show the native frames', movesShowNativeFrames],
      ['the sound after a move is the native WAV from that frame', soundAfterAMove],
      ['&t= starts at a scene, a time or a frame as --start-at does', startAnywhere],
      ['the snapshot is the PNG --capture writes', snapshotIsTheCapture],
      ['the control scripts land where the watch lands them', controlScriptsLand],
      ['a page opened at a moment plays one stream, and steps skip their sound', oneSoundAtAMoment],
      ['the control bar answers a mouse and a finger and goes while watching', barByMouseAndTouch],
      ['on touch screens the bar is one row over a fifth of the picture at most and goes after 3 s',
       touchBar],
      ['Tab reaches every control with a visible ring and a name; the timeline is a slider',
       everyControlByKeyboard],
      ["a focused slider's keys move only its value", focusedSliderKeys],
      ['full screen puts the picture at the largest 4:3 size and the bar over it', fullScreenFills],
      ['under a strict Content-Security-Policy the page is styled and plays', strictPolicyPage],
      ['opened as a file the page says to serve it', openedAsAFile],
    ];
    for (const [name, test] of tests) {
      if (options.only && !name.includes(options.only)) continue;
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
