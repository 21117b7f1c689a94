// The control bar: the show watched like a film once its setup is over, with the keys of the
// window and the terminal:
//   Space pause or go on       .  one frame on (pausing first)     Left, Right  5 s back, on
//   Down, Up  30 s back, on    PageUp or p  the scene's start (the scene before, within its
//   first 2 s)                 PageDown or n  the next scene       Home or r  the first scene
//   s  snapshot                i  status line                      Esc  ends the show
// Every move is a new run of the show from its start, with the same seed and setup answers, run
// ahead to the frame asked for: from there on it shows and plays what an uninterrupted run does.
// What each key leads to, the status line, the show's time and the snapshot's name and file are
// the program's (the watch the window and the terminal share): the bar draws, reads the keys and
// the pointer, and asks.
'use strict';

(function () {
  const shared = window.ntcarnPage;
  const seen = window.ntcarn;
  const byId = (id) => document.getElementById(id);
  const stage = byId('stage'), bar = byId('controls'), track = byId('track');
  const state = { scenes: [], end: 0, frame: -1, paused: false, pending: null, asked: 0,
                  status: false };
  seen.controls = state;
  seen.seeks = [];  // {to, ms}: from the key or click to the frame drawn

  // The show's time at a frame, as the bar shows it (m:ss).
  const clock = (frame) => {
    const s = Module._ntcarn_web_seconds(Math.max(frame, 0));
    return Math.floor(s / 60) + ':' + String(Math.floor(s % 60)).padStart(2, '0');
  };
  // The bar works once the setup is over, and on the closing screen (its moves back).
  const active = () => shared.live && (seen.phase === 'running' || seen.phase === 'holding') &&
    !seen.dialogue && state.end > 0;
  const sceneAt = (frame) => Module.UTF8ToString(Module._ntcarn_web_scene_at(frame));
  const here = () => Module._ntcarn_web_here();
  // A scene's name as it is read out: "part three" for part3.
  const numbers = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine'];
  const spoken = (name) => name.replace(/(\D)(\d)$/, (all, before, n) => before + ' ' + numbers[n]);

  function withText(text, use) {
    const bytes = new TextEncoder().encode(text + '\0');
    const at = Module._malloc(bytes.length);
    Module.HEAPU8.set(bytes, at);
    try {
      return use(at);
    } finally {
      Module._free(at);
    }
  }

  // ---- moving, pausing, stepping: as the program decides ----------------------------------------

  // After a control: a move in flight is timed until its frame is drawn; a pause holds the sound.
  function followed(done) {
    if (done === 2) {
      state.pending = here();
      state.asked = performance.now();
    }
    const paused = Module._ntcarn_web_paused() !== 0;
    if (paused !== state.paused) {
      state.paused = paused;
      shared.audio.hold(paused);
    }
    show();
    return done;
  }

  // A key (KeyboardEvent.key): -1 when it is no control, 0 when it does nothing now, else done.
  const control = (key) => followed(withText(key, (at) => Module._ntcarn_web_control(at)));

  const move = (frame) => followed(Module._ntcarn_web_move(Math.round(frame)));

  // ---- the picture kept: the indexed PNG that --capture writes ----------------------------------

  // The program lays the file out as --capture does; the browser deflates its image data.
  async function indexedPng(rows) {
    const packed = new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'));
    const deflated = new Uint8Array(await new Response(packed).arrayBuffer());
    const at = Module._malloc(deflated.length);
    Module.HEAPU8.set(deflated, at);
    try {
      const png = Module._ntcarn_web_snapshot_png(at, deflated.length) >> 2;
      const [fileAt, bytes] = Module.HEAP32.slice(png, png + 2);
      return new Blob([Module.HEAPU8.slice(fileAt, fileAt + bytes)], { type: 'image/png' });
    } finally {
      Module._free(at);
    }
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
    const [name, rows, rowBytes, cells, cellBytes] = Module.HEAP32.slice(at, at + 5);
    if (!name) return;
    const heap = Module.HEAPU8;
    const stem = Module.UTF8ToString(name);
    const cellCopy = cellBytes ? heap.slice(cells, cells + cellBytes) : null;
    save(await indexedPng(heap.slice(rows, rows + rowBytes)), stem + '.png');
    if (cellCopy) save(new Blob([cellCopy]), stem + '.cells');
    note('Saved ' + stem + '.png' + (cellCopy ? ' and .cells' : '') + ' to your downloads.');
  }

  // ---- the link to this moment ------------------------------------------------------------------

  function link() {
    const url = new URL(location.href), s = Module._ntcarn_web_seconds(here());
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
    const status = Module.UTF8ToString(Module._ntcarn_web_status(at));
    const text = [clock(at), clock(state.end), status, state.status].join();
    if (text === shown) return;
    shown = text;
    const mode = status.slice(status.lastIndexOf(' ') + 1);
    byId('now').textContent = clock(at);
    byId('total').textContent = ' / ' + clock(state.end);
    byId('where').textContent = scene + ' \u00b7 ' + mode;
    byId('played').style.width = (100 * Math.min(at / state.end, 1)) + '%';
    // In whole seconds, as the clock shows it (and as often as it changes).
    track.setAttribute('aria-valuemax', String(Math.floor(Module._ntcarn_web_seconds(state.end))));
    track.setAttribute('aria-valuenow', String(Math.floor(Module._ntcarn_web_seconds(Math.max(at, 0)))));
    track.setAttribute('aria-valuetext', spoken(scene) + ', ' + clock(at) +
                       (state.paused ? ', paused' : ''));
    const play = byId('play');
    play.textContent = state.paused ? '\u25b6' : '\u275a\u275a';
    play.setAttribute('aria-label', state.paused ? 'Play' : 'Pause');
    const line = byId('osd');
    line.hidden = !state.status;
    line.textContent = status + '  frame ' + at;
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

  // The focused timeline is a slider: its keys move it (and the show) by a slider's steps, each
  // the program's control of that size (PageUp is a slider's larger step up: the next scene).
  const trackKeys = {
    ArrowLeft: () => control('ArrowLeft'), ArrowDown: () => control('ArrowLeft'),
    ArrowRight: () => control('ArrowRight'), ArrowUp: () => control('ArrowRight'),
    PageDown: () => control('PageUp'), PageUp: () => control('PageDown'),
    Home: () => control('Home'), End: () => move(state.end),
  };
  track.addEventListener('keydown', (e) => {
    const act = trackKeys[e.key];
    if (!act || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    e.stopPropagation();  // not the window's keys as well
    wake();
    if (active()) act();
  });

  const buttons = { play: () => control(' '), snap: snapshot, link, look: switchLook,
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

  // The bar's own keys; the others go to the program, which says which are controls. On the
  // closing screen a key that does nothing there lets it go, as in the window.
  const ownKeys = { s: snapshot, i: () => { state.status = !state.status; show(); }, v: switchLook };

  Object.assign(shared.bar, {
    key(e) {
      if (!active() || e.ctrlKey || e.altKey || e.metaKey) return false;
      if (e.target instanceof HTMLButtonElement && e.key === ' ') return false;
      if (ownKeys[e.key]) {
        ownKeys[e.key]();
        return true;
      }
      if (e.repeat && e.key === ' ') return true;
      const done = control(e.key);
      return done > 0 || (done === 0 && seen.phase === 'running');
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
