// The control bar: the show watched like a film once its setup is over, with the keys of the
// window and the terminal:
//   Space pause or go on       .  one frame on (pausing first)     Left, Right  5 s back, on
//   Down, Up  30 s back, on    PageUp or p  the scene's start (the scene before, within its
//   first 2 s)                 PageDown or n  the next scene       Home or r  the first scene
//   s  snapshot                i  status line                      Esc  ends the show
// Every move is a new run of the show from its start, with the same seed and setup answers, run
// ahead to the frame asked for: from there on it shows and plays what an uninterrupted run does.
// A move lands no earlier than the first scene's start and no later than a second before the end.
'use strict';

(function () {
  const shared = window.ntcarnPage;
  const seen = window.ntcarn;
  const byId = (id) => document.getElementById(id);
  const stage = byId('stage'), bar = byId('controls'), track = byId('track');
  const hz = 25175000 / (800 * 449);
  const state = { scenes: [], end: 0, frame: -1, paused: false, pending: null, asked: 0,
                  status: false };
  seen.controls = state;
  seen.seeks = [];  // {to, ms}: from the key or click to the frame drawn

  const clock = (frame) => {
    const s = Math.max(frame, 0) / hz;
    return Math.floor(s / 60) + ':' + String(Math.floor(s % 60)).padStart(2, '0');
  };
  const active = () => shared.live && seen.phase === 'running' && !seen.dialogue && state.end > 0;
  const sceneIndex = (frame) => {
    let i = 0;
    while (i + 1 < state.scenes.length && state.scenes[i + 1].frame <= frame) ++i;
    return i;
  };
  const sceneAt = (frame) => (state.scenes.length && frame >= state.scenes[0].frame
    ? state.scenes[sceneIndex(frame)].name : 'opening');
  const here = () => (state.pending !== null ? state.pending : state.frame);
  // A scene's name as it is read out: "part three" for part3.
  const numbers = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine'];
  const spoken = (name) => name.replace(/(\D)(\d)$/, (all, before, n) => before + ' ' + numbers[n]);

  // ---- moving, pausing, stepping ----------------------------------------------------------------

  function move(frame) {
    const first = state.scenes.length ? state.scenes[0].frame : 0;
    frame = Math.round(Math.min(Math.max(frame, first), state.end - Math.round(hz)));
    state.pending = frame;
    state.asked = performance.now();
    Module._ntcarn_web_move(frame);
    show();
  }

  function pause(paused) {
    state.paused = paused;
    Module._ntcarn_web_pause(paused ? 1 : 0);
    shared.audio.hold(paused);
    show();
  }

  function step() {
    if (!state.paused) pause(true);
    else Module._ntcarn_web_step();
  }

  function sceneMove(by) {
    const at = here(), i = sceneIndex(at);
    if (by < 0) {
      const start = state.scenes[i].frame;
      move(at - start > 2 * hz ? start : state.scenes[Math.max(i - 1, 0)].frame);
    } else {
      move(i + 1 < state.scenes.length ? state.scenes[i + 1].frame : state.end);
    }
  }

  // ---- the picture kept: the indexed PNG that --capture writes ----------------------------------

  const crcTable = Array.from({ length: 256 }, (_, n) => {
    for (let k = 0; k < 8; ++k) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n >>> 0;
  });

  function chunk(type, data) {
    const out = new Uint8Array(data.length + 12), view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    out.set(new TextEncoder().encode(type), 4);
    out.set(data, 8);
    let crc = ~0;
    for (const b of out.subarray(4, data.length + 8)) crc = crcTable[(crc ^ b) & 255] ^ (crc >>> 8);
    view.setUint32(data.length + 8, ~crc);
    return out;
  }

  // Palette indices, rows unfiltered, the palette, and pixels 5:6 (a VGA pixel on a 4:3 screen).
  async function indexedPng(width, height, palette, pixels) {
    const rows = new Uint8Array((width + 1) * height);
    for (let y = 0; y < height; ++y)
      rows.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
    const packed = new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'));
    const header = new Uint8Array(13), phys = new Uint8Array(9);
    new DataView(header.buffer).setUint32(0, width);
    new DataView(header.buffer).setUint32(4, height);
    header.set([8, 3], 8);
    phys.set([0, 0, 0, 5, 0, 0, 0, 6]);
    return new Blob([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                     chunk('PLTE', palette), chunk('pHYs', phys),
                     chunk('IDAT', new Uint8Array(await new Response(packed).arrayBuffer())),
                     chunk('IEND', new Uint8Array(0))], { type: 'image/png' });
  }

  function save(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  async function snapshot() {
    const at = Module._ntcarn_web_snapshot() >> 2;
    const [width, height, colours, pixels, palette, cells, cellBytes, frame] =
      Module.HEAP32.slice(at, at + 8);
    if (!width) return;
    const heap = Module.HEAPU8;
    const stem = 'ntcarn-' + sceneAt(frame) + '-' + String(frame).padStart(6, '0');
    const cellCopy = cellBytes ? heap.slice(cells, cells + cellBytes) : null;
    save(await indexedPng(width, height, heap.slice(palette, palette + colours * 3),
                          heap.slice(pixels, pixels + width * height)), stem + '.png');
    if (cellCopy) save(new Blob([cellCopy]), stem + '.cells');
    note('Saved ' + stem + '.png' + (cellCopy ? ' and .cells' : '') + ' to your downloads.');
  }

  // ---- the link to this moment ------------------------------------------------------------------

  function link() {
    const url = new URL(location.href), s = here() * 800 * 449 / 25175000;
    url.searchParams.set('seed', shared.seed());
    url.searchParams.set('t', Math.floor(s / 60) + ':' +
                         (Math.floor(s * 1000) / 1000 % 60).toFixed(3).padStart(6, '0'));
    url.searchParams.delete('autostart');
    if (shared.look() === 'vga') url.searchParams.set('look', 'vga');
    else url.searchParams.delete('look');
    const done = () => note('Copied the link to this moment.');
    if (navigator.clipboard) navigator.clipboard.writeText(url.href).then(done, () => prompt('Link:', url.href));
    else prompt('Link:', url.href);
    seen.link = url.href;
  }

  // ---- the bar ----------------------------------------------------------------------------------

  let noteTimer = 0, idleTimer = 0, shown = '';

  function note(text) {
    const box = byId('note');
    box.textContent = text;
    box.hidden = false;
    clearTimeout(noteTimer);
    noteTimer = setTimeout(() => { box.hidden = true; }, 4000);
  }

  function show() {
    const at = here(), scene = sceneAt(at);
    const text = [clock(at), clock(state.end), scene, state.paused, state.status].join();
    if (text === shown) return;
    shown = text;
    const mode = state.paused ? 'paused' : 'playing';
    byId('now').textContent = clock(at);
    byId('total').textContent = ' / ' + clock(state.end);
    byId('where').textContent = scene + ' \u00b7 ' + mode;
    byId('played').style.width = (100 * Math.min(at / state.end, 1)) + '%';
    // In whole seconds, as the clock shows it (and as often as it changes).
    track.setAttribute('aria-valuemax', String(Math.floor(state.end / hz)));
    track.setAttribute('aria-valuenow', String(Math.floor(Math.max(at, 0) / hz)));
    track.setAttribute('aria-valuetext', spoken(scene) + ', ' + clock(at) +
                       (state.paused ? ', paused' : ''));
    const play = byId('play');
    play.textContent = state.paused ? '\u25b6' : '\u275a\u275a';
    play.setAttribute('aria-label', state.paused ? 'Play' : 'Pause');
    const status = byId('osd');
    status.hidden = !state.status;
    status.textContent = scene + '  ' + clock(at) + '  frame ' + at + '  ' + mode;
  }

  // The bar goes while the show plays and the pointer rests; a move, a tap or a key brings it.
  // It stays while a mouse rests on it or the keyboard's focus is in it. A finger leaves the
  // bar :hover after a tap, so on a touch screen it goes three seconds after the last touch all
  // the same.
  let touched = false;
  function wake(e) {
    if (e && e.pointerType) touched = e.pointerType === 'touch';
    stage.classList.remove('idle');
    shared.wantFrame();
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      const held = (!touched && bar.matches(':hover')) || bar.querySelector(':focus-visible');
      if (!state.paused && !held) stage.classList.add('idle');
    }, 3000);
  }

  function timeline(list, end) {
    state.scenes = list ? list.split(',').map((pair) => {
      const [name, frame] = pair.split(' ');
      return { name, frame: Number(frame) };
    }) : [];
    state.end = end;
    const marks = byId('marks');
    marks.textContent = '';
    for (const { name, frame } of state.scenes) {
      const mark = document.createElement('i');
      mark.style.left = (100 * frame / end) + '%';
      mark.title = name + ' ' + clock(frame);
      marks.appendChild(mark);
    }
  }

  function frameAt(e) {
    const box = track.getBoundingClientRect();
    return Math.min(Math.max((e.clientX - box.left) / box.width, 0), 1) * state.end;
  }

  track.addEventListener('pointerdown', (e) => {
    if (!active()) return;
    track.setPointerCapture(e.pointerId);
    byId('played').style.width = (100 * frameAt(e) / state.end) + '%';
  });
  track.addEventListener('pointermove', (e) => {
    if (track.hasPointerCapture(e.pointerId))
      byId('played').style.width = (100 * frameAt(e) / state.end) + '%';
  });
  track.addEventListener('pointerup', (e) => {
    if (!track.hasPointerCapture(e.pointerId)) return;
    track.releasePointerCapture(e.pointerId);
    move(frameAt(e));
  });
  // The look: the exact pixels or the VGA monitor's; the button names the look it shows.
  function showLook() {
    const vga = shared.look() === 'vga';
    byId('look').textContent = vga ? 'VGA' : 'Sharp';
    byId('look').setAttribute('aria-pressed', String(vga));
  }
  function switchLook() {
    shared.setLook(shared.look() === 'vga' ? 'sharp' : 'vga');
    showLook();
    note('The look: ' + (shared.look() === 'vga' ? 'the VGA monitor' : 'the exact pixels') + '.');
  }
  showLook();

  // The focused timeline is a slider: its keys move it (and the show) by its own steps.
  const trackKeys = {
    ArrowLeft: () => move(here() - 5 * hz), ArrowDown: () => move(here() - 5 * hz),
    ArrowRight: () => move(here() + 5 * hz), ArrowUp: () => move(here() + 5 * hz),
    PageDown: () => sceneMove(-1), PageUp: () => sceneMove(1),
    Home: () => move(0), End: () => move(state.end),
  };
  track.addEventListener('keydown', (e) => {
    const act = trackKeys[e.key];
    if (!act || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    e.stopPropagation();  // not the window's keys as well
    wake();
    if (active()) act();
  });

  const buttons = { play: () => pause(!state.paused), snap: snapshot, link, look: switchLook,
                    full: shared.toggleFullscreen };
  for (const [id, act] of Object.entries(buttons))
    byId(id).addEventListener('click', (e) => {
      // Clicked by a pointer, Space and Enter go back to the show; pressed from the keyboard,
      // the focus stays where the visitor has come by Tab.
      if (e.detail) e.currentTarget.blur();
      if (active() || id === 'full') act();
    });
  byId('volume').addEventListener('input', (e) => shared.audio.volume(Number(e.target.value)));
  for (const kind of ['pointermove', 'pointerdown', 'keydown'])
    window.addEventListener(kind, wake, { passive: true });

  // The keys, once the setup is over; the others stay the show's and the browser's.
  const keys = {
    ' ': () => pause(!state.paused), '.': step,
    ArrowLeft: () => move(here() - 5 * hz), ArrowRight: () => move(here() + 5 * hz),
    ArrowDown: () => move(here() - 30 * hz), ArrowUp: () => move(here() + 30 * hz),
    PageUp: () => sceneMove(-1), p: () => sceneMove(-1),
    PageDown: () => sceneMove(1), n: () => sceneMove(1),
    Home: () => move(0), r: () => move(0), s: snapshot,
    i: () => { state.status = !state.status; show(); }, v: switchLook,
  };

  Object.assign(shared.bar, {
    key(e) {
      const act = keys[e.key];
      if (!act || !active() || e.ctrlKey || e.altKey || e.metaKey) return false;
      if (e.target instanceof HTMLButtonElement && e.key === ' ') return false;
      if (!e.repeat || e.key !== ' ') act();
      return true;
    },
    // Each animation frame: the bar shows where the run is (reached() keeps that).
    frame() {
      const on = active();
      bar.hidden = !on;
      if (on) show();
    },
    // Each frame the run reaches, drawn or not (a still picture is not): moves count from it.
    reached(index) {
      if (active() && state.pending === null) state.frame = index;
    },
    // Whether the bar's clock is in view, so that every frame's time counts.
    inView() {
      return active() && !stage.classList.contains('idle');
    },
    drawn(index) {
      if (state.pending === null || index < state.pending) return;
      seen.seeks.push({ to: state.pending, ms: performance.now() - state.asked });
      state.frame = index;
      state.pending = null;
    },
    timeline,
    // A new show: it plays from its start.
    started() {
      Object.assign(state, { scenes: [], end: 0, frame: -1, paused: false, pending: null });
      shared.audio.hold(false);
      bar.hidden = true;
    },
  });
  wake();
})();
