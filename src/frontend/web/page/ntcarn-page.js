// The page around the show: loading it with progress, starting it on the first click, tap or key
// (browsers keep sound off until then), the visitor's own music, keys and the on-screen keys, the
// picture at device pixels, WebAudio, full screen, the console lines and watching again.
//
// The address takes the options of a reproducible run, as the native command line does:
//   ?virtual        virtual time (as --headless: as fast as the browser computes, no sound)
//   &seed=N         --seed      &keys=LIST  --keys      &frames=LIST  --frames: the page keeps
//                   those frames and stops after the last
//   &scene=NAME     --scene     &args=...   more options and the show's own arguments
//                   (/ver), space-separated; an option a page cannot honour is refused
//   &t=WHEN         --start-at: a scene, m:ss[.fff] or a frame number (the setup is answered by
//                   &keys and then Enter, as nobody is asked on the way there)
//   &look=sharp|vga --look: the exact pixels or the VGA monitor's lines (v and the bar switch)
//   &motion=smooth  --motion: at each display refresh, the mix of the two show frames around
//                   its moment instead of each show frame as it comes
//   &autostart      start at once, without waiting for a click or a key
// window.ntcarn holds what the page has seen (phase, frames, sound, music), for tests and the
// curious.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const virtualTime = params.has('virtual');
  const byId = (id) => document.getElementById(id);
  const canvas = byId('screen');
  const page = byId('page');
  const stage = byId('stage');
  const startBox = byId('start');
  const startText = byId('start-text');
  const progress = byId('progress');
  const musicLine = byId('music-line');
  const musicChoice = byId('music-choice');
  const statusLine = byId('status');
  const pad = byId('pad');
  const leave = byId('leave');
  const again = byId('again');
  const terminal = byId('terminal');
  const poster = byId('poster');
  const musicFile = byId('music-file');

  const seen = {
    phase: 'loading',  // loading, ready, starting, running, holding, finished; unserved (a file)
    exitCode: null,
    runs: 0,           // shows started since the page loaded
    frame: -1,
    scene: '',         // the scene playing, by its --scene name
    drawn: 0,          // pictures drawn on the canvas
    dialogue: false,   // the sound card setup screens read the keys
    presented: [],     // [page time in ms, frame index] at each frame shown of the run
    shown: [],         // [page time in ms, frame index, its weight in 1/256 in a mix with the
                       // frame before] at each picture put on the canvas
    captures: {},      // frame index -> {width, height, data} read back from the canvas
    picture: null,     // {stage, area, factor}: where the picture sits, in device pixels
    audio: { state: 'none', rate: 0, queuedMs: 0, rendered: 0, played: 0, nonSilent: 0, peak: 0,
             missed: 0, skipped: 0, buffersMade: 0, outputs: 0, mostOutputs: 0 },
    music: { state: 'bundled', verdicts: 0, sentence: '', title: '', type: '', seconds: 0,
             image: null },
    loaded: { bytes: 0, total: 0 },
    errors: [],
  };
  window.ntcarn = seen;

  // ---- the console lines under the picture ------------------------------------------------------

  function write(text, isError) {
    if (isError) {
      const span = document.createElement('span');
      span.className = 'error';
      span.textContent = text;
      terminal.appendChild(span);
    } else {
      terminal.appendChild(document.createTextNode(text));
    }
  }

  // The closing panel is in the picture already; its text is kept for screen readers only.
  function showPanel(ansi) {
    byId('closing-text').textContent = ansi.replace(/\x1b\[[0-9;]*m/g, '');
  }

  function fail(message) {
    seen.errors.push(String(message));
    write(String(message) + '\n', true);
  }
  // What the browser reports of its own and that stops nothing ("ResizeObserver loop completed
  // with undelivered notifications", when a resize lays the page out again) is not the show's
  // error: it stays in the browser's console.
  window.addEventListener('error', (e) => {
    if (!e.error && /^ResizeObserver loop/.test(e.message)) return;
    fail(e.message);
  });
  window.addEventListener('unhandledrejection', (e) => fail(e.reason));

  // ---- the picture ------------------------------------------------------------------------------

  // The frame is kept at its own size (320 x 200 or 640 x 400) by the program for captures, and
  // enlarged by the program to the picture's area of the stage by the shared picture rule, in device pixels: the
  // canvas is that area and is laid on it pixel for pixel, so the browser only copies it to the
  // screen. It is shown with nearest pixels (image-rendering: pixelated), which changes nothing
  // at one to one but lets Chromium's software compositor copy it: with its smooth filter it
  // resampled even an unscaled canvas, at the cost of a real enlargement (2.4 ms a picture at
  // 866 x 650 against 0.4 ms). The place comes from the program, which holds the rule. The
  // canvas is a low-latency one (desynchronized): its pictures go to the display without a
  // commit of the page's own compositor each.
  const picture = {
    context: canvas.getContext('2d', { alpha: false, desynchronized: true }),
    image: null,      // the canvas's pixels, a view of the program's memory
    imageAt: 0,
    source: { width: 0, height: 0, at: 0 },  // the frame at its own size, in the program's memory
    stageWidth: 0,    // device pixels
    stageHeight: 0,

    // The program's functions answer once its runtime is up; the stage may be resized while
    // the program is still being compiled.
    programReady: false,

    // The stage's size in device pixels, as the browser lays it out.
    measure(entry) {
      const ratio = window.devicePixelRatio || 1;
      let box = entry && entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      // The browser's device pixels, unless they disagree with its own ratio: Chromium gave the
      // stage's size in CSS pixels there in full screen on an emulated phone (a picture half as
      // large as the screen).
      if (box && Math.abs(box.inlineSize - entry.contentRect.width * ratio) > 2) box = null;
      if (box) {
        this.stageWidth = box.inlineSize;
        this.stageHeight = box.blockSize;
      } else {
        this.stageWidth = Math.round(stage.clientWidth * ratio);
        this.stageHeight = Math.round(stage.clientHeight * ratio);
      }
      this.place();
    },

    // Sizes the canvas for the stage and has the program draw the picture again.
    place() {
      const { width, height } = this.source;
      if (!this.programReady || !this.stageWidth || !this.stageHeight || !width) return;
      const at = Module._ntcarn_web_picture_place(this.stageWidth, this.stageHeight, width,
                                                  height) >> 2;
      const [left, top, areaWidth, areaHeight, kx, ky] = Module.HEAP32.subarray(at, at + 6);
      const ratio = window.devicePixelRatio || 1;
      seen.picture = { stage: { width: this.stageWidth, height: this.stageHeight },
                       area: { left, top, width: areaWidth, height: areaHeight },
                       factor: { x: kx, y: ky } };
      if (canvas.width !== areaWidth || canvas.height !== areaHeight) {
        canvas.width = areaWidth;
        canvas.height = areaHeight;
      }
      // The canvas starts on a device pixel whatever the page's zoom, so that it is copied to
      // the screen, never resampled.
      const box = stage.getBoundingClientRect();
      const snap = (at) => Math.round(at * ratio) - at * ratio;
      Object.assign(canvas.style, { left: (left + snap(box.left)) / ratio + 'px',
                                    top: (top + snap(box.top)) / ratio + 'px',
                                    width: areaWidth / ratio + 'px',
                                    height: areaHeight / ratio + 'px' });
      Module._ntcarn_web_redraw();
    },

    // The canvas's pixels are read where the program keeps them (at `at` in its memory), and
    // only the rectangle that changed is put on the canvas: the browser's compositor then copies
    // only that part to the screen.
    show(sourceAt, width, height, at, canvasWidth, canvasHeight, changed) {
      const resized = this.source.width !== width || this.source.height !== height;
      this.source = { width, height, at: sourceAt };
      // A new frame size, a first picture or a stage resized since: the program draws again.
      if (resized || !seen.picture || canvasWidth !== canvas.width || canvasHeight !== canvas.height)
        return this.place();
      if (!changed.width || !changed.height) return;
      // The view is made again when the program's memory has grown (the old one is then empty)
      // or the pixels have moved.
      const heap = Module.HEAPU8.buffer;
      if (!this.image || this.image.data.buffer !== heap || this.imageAt !== at ||
          this.image.width !== canvasWidth || this.image.height !== canvasHeight) {
        this.image = new ImageData(new Uint8ClampedArray(heap, at, canvasWidth * canvasHeight * 4),
                                   canvasWidth, canvasHeight);
        this.imageAt = at;
      }
      this.context.putImageData(this.image, 0, 0, changed.left, changed.top, changed.width,
                                changed.height);
      ++seen.drawn;
    },
  };
  new ResizeObserver((entries) => picture.measure(entries[0])).observe(stage);

  function showFrame(sourceAt, width, height, at, canvasWidth, canvasHeight, changed, index) {
    picture.show(sourceAt, width, height, at, canvasWidth, canvasHeight, changed);
    seen.shown.push([performance.now(), index, 256]);
    seen.frame = index;
    bar.drawn(index);
  }

  // A copy of the frame drawn last, which the program keeps until it draws another.
  function captureFrame(index) {
    const { width, height, at } = picture.source;
    seen.captures[index] = {
      width, height, data: new Uint8ClampedArray(Module.HEAPU8.slice(at, at + width * height * 4)) };
  }
  // Keeps the picture on the canvas now under the frame last presented (a frame that looks the
  // same as the one before is not drawn again), as a listed frame is kept; returns its index.
  seen.keep = () => {
    const index = seen.presented[seen.presented.length - 1][1];
    captureFrame(index);
    return index;
  };

  // A run in real time has its new frames drawn as they are published, at most one a display
  // refresh (of the show's 70 frames a second, a 60 Hz display can show six in seven: the
  // seventh is not drawn). Animation frames are asked for when there is something else to draw:
  // a new frame of a virtual run, any frame while the bar's clock is in view, the setup's
  // screens, the closing screen's cursor. A still picture asks for none, as each costs the
  // browser's lifecycle and compositor a pass.
  let frameAsked = false;
  function wantFrame() {
    if (frameAsked) return;
    frameAsked = true;
    requestAnimationFrame(onAnimationFrame);
  }
  // How the program tells a published frame (its enum Published).
  const lookingNew = 1, drawable = 2;
  // Smooth motion draws at every animation frame while the show plays, the program mixing the
  // frames it was given.
  const smoothMotion = params.get('motion') === 'smooth' && !virtualTime;
  function framePublished(published, index) {
    bar.reached(index);
    if (smoothMotion && published !== 0) {
      wantFrame();
      return;
    }
    if (published === drawable) drawAtOnce();
    else if (published === lookingNew) wantFrame();
    if (bar.inView()) wantFrame();
  }

  // The display's refresh, measured from the browser's first animation frames: their times are
  // those of refreshes, and a busy page (the program compiles meanwhile) misses some, so the
  // shortest gap is the refresh.
  const display = { frameMs: 1000 / 60, lastDrawnAt: -Infinity, late: 0 };
  (function measureRefresh(times = []) {
    requestAnimationFrame((at) => {
      times.push(at);
      if (times.length < 20) return measureRefresh(times);
      const shortest = Math.min(...times.slice(1).map((t, i) => t - times[i]));
      display.frameMs = Math.min(50, Math.max(4, shortest));
      seen.refreshMs = display.frameMs;
    });
  })();

  let weightAt = 0;  // where the program says a mix's weight
  function presentFrame() {
    if (smoothMotion) {
      if (!weightAt) weightAt = Module._malloc(4);
      const now = performance.now();
      const pictures = seen.shown.length;
      const index = Module._ntcarn_web_present_smooth(now, weightAt);
      if (index >= 0) seen.presented.push([now, index]);
      if (seen.shown.length > pictures) seen.shown[seen.shown.length - 1][2] = Module.HEAP32[weightAt >> 2];
      return;
    }
    const index = Module._ntcarn_web_present();
    if (index >= 0) seen.presented.push([performance.now(), index]);
  }
  // A frame published less than a refresh after the last one drawn waits for the rest of that
  // refresh, and the newest frame published by then is drawn.
  function drawAtOnce() {
    const wait = display.lastDrawnAt + display.frameMs - performance.now();
    if (wait <= 0) drawNow();
    else if (!display.late) display.late = setTimeout(drawLate, wait);
  }
  function drawNow() {
    display.lastDrawnAt = performance.now();
    presentFrame();
  }
  function drawLate() {
    display.late = 0;
    if (seen.phase === 'running') drawNow();
  }

  const closingBlinkMs = 1000 / 35;  // the cursor's blink is a whole number of 70 Hz frames

  function onAnimationFrame() {
    frameAsked = false;
    if (seen.phase !== 'running' && seen.phase !== 'holding') return;
    presentFrame();
    bar.frame();
    const dialogue = Module._ntcarn_web_in_dialogue() !== 0;
    if (dialogue !== seen.dialogue) {
      seen.dialogue = dialogue;
      pad.hidden = !dialogue;
      leave.hidden = dialogue || seen.phase !== 'running';
    }
    // The setup's screens are read every animation frame: their end shows at once (the on-screen
    // keys go), even while the show then loads and draws nothing new.
    if (dialogue || (smoothMotion && seen.phase === 'running')) wantFrame();
    else if (seen.phase === 'holding') setTimeout(wantFrame, closingBlinkMs);
  }

  // ---- sound --------------------------------------------------------------------------------

  const AudioContextClass = window.AudioContext || window.webkitAudioContext;

  // The card's samples reach the speakers through a worklet on the audio thread, which plays
  // what the page has queued and reports now and then how much it has played. The page keeps
  // half a second queued: it renders only while the show waits, as the card's DMA buffer was
  // filled between the program's own work, so a long stretch of work or a busy browser (250 ms
  // and more) must not leave the speakers without samples. Without worklets (a page not served
  // from a secure origin) a script processor pulls on the page's thread instead.
  //
  // The context is asked for playback latency: the queue is half a second anyway, and the
  // browser then feeds the device in larger blocks, which wakes its audio threads a fraction as
  // often (in Chromium they cost a page of music half as much).
  //
  // The samples go to the worklet in buffers that it hands back once played, and the page fills
  // them again: the audio thread then makes next to no garbage. Each buffer it kept would have
  // been garbage there, and in about a minute of music enough of it to start a full collection
  // on the audio thread; in Chromium that thread can then spin for most of a second (its
  // collector waits for helper threads that a busy machine does not run), and the page's
  // thread, which fills the queue, got no turn meanwhile: half a second of silence.
  const queueSeconds = 0.5;
  const contextOptions = { latencyHint: 'playback' };
  // The worklet is a file beside the page (ntcarn-worklet.js).
  const workletUrl = 'ntcarn-worklet.js';

  const audio = {
    context: null,
    node: null,
    sent: 0,    // frames handed to the worklet
    ahead: 0,   // frames to keep queued
    buffers: [],  // buffers the worklet has played and handed back

    // Called on the visitor's click, tap or key: a context made and resumed then may play.
    prime() {
      if (!AudioContextClass || this.context) return Promise.resolve();
      try {
        this.context = new AudioContextClass(contextOptions);
      } catch (e) {
        return Promise.resolve();
      }
      const settle = new Promise((resolve) => setTimeout(resolve, 500));
      return Promise.race([this.context.resume().catch(() => {}), settle]);
    },

    canStart() {
      return !virtualTime && this.context !== null && this.context.state === 'running';
    },

    held: false,
    gain: null,
    level: 1,

    // The time of frames stepped through while paused: let go unheard from the front of what is
    // queued (the page queues as much again behind it), so that the sound goes on from the frame
    // shown. Without a worklet nothing is queued: the card's samples are made and dropped.
    skip(frames) {
      if (this.node && this.node.port) this.node.port.postMessage(frames);
      else if (this.node) this.render(frames, new Float32Array(2 * frames));
    },

    // A pause holds the sound where it is, queue and all.
    hold(paused) {
      this.held = paused;
      if (this.context) (paused ? this.context.suspend() : this.context.resume()).catch(() => {});
    },

    volume(level) {
      this.level = level;
      if (this.gain) this.gain.gain.value = level;
    },

    // Where the card's samples go: through the volume to the speakers.
    output(context) {
      this.gain = context.createGain();
      this.gain.gain.value = this.level;
      this.gain.connect(context.destination);
      return this.gain;
    },

    // What window.ntcarn.audio.state reads: "playing" while the speakers get the card's samples.
    report(state) {
      seen.audio.state = state;
    },

    // The card's rate is the context's: the browser resamples to the device, as a card's DAC
    // fed the speakers at its own rate.
    open(rate) {
      if (this.node) this.close();
      try {
        if (this.context.sampleRate !== rate) {
          this.context.close();
          this.context = new AudioContextClass({ ...contextOptions, sampleRate: rate });
          this.context.resume();
        }
        if (this.held) this.context.suspend();
        const context = this.context;
        seen.audio.rate = rate;
        this.report('starting');
        context.onstatechange = () => {
          if (context.state !== 'running') this.report(context.state);
        };
        // Only the last opening's worklet starts: an output closed and opened again while the
        // worklet loaded would otherwise start two, two streams playing at once.
        const opening = ++this.openings;
        if (window.isSecureContext && context.audioWorklet) {
          context.audioWorklet.addModule(workletUrl).then(() => this.startWorklet(context, opening),
            (e) => write('ntcarn: no sound: ' + e.message + '\n', true));
        } else {
          this.node = context.createScriptProcessor(2048, 0, 2);
          this.node.onaudioprocess = (e) => {
            this.fill(e.outputBuffer);
            this.report('playing');
          };
          this.connect(context);
        }
        return true;
      } catch (e) {
        write('ntcarn: no sound: ' + e.message + '\n', true);
        return false;
      }
    },

    openings: 0,

    // The node to the speakers, counted: a page plays one stream at a time.
    connect(context) {
      this.node.connect(this.output(context));
      seen.audio.outputs += 1;
      seen.audio.mostOutputs = Math.max(seen.audio.mostOutputs, seen.audio.outputs);
    },

    startWorklet(context, opening) {
      // Closed or opened again while it loaded.
      if (context !== this.context || !seen.audio.rate || opening !== this.openings || this.node)
        return;
      this.node = new AudioWorkletNode(context, 'card-output',
                                       { numberOfInputs: 0, outputChannelCount: [2] });
      this.sent = 0;
      this.ahead = Math.round(context.sampleRate * queueSeconds);
      this.buffers = [];
      this.node.port.onmessage = (e) => {
        const [played, missed, spent, skipped] = e.data;
        for (const buffer of spent) this.buffers.push(new Float32Array(buffer));
        seen.audio.missed = missed;
        seen.audio.skipped = skipped;
        if (played > seen.audio.played && context.state === 'running') this.report('playing');
        seen.audio.played = played;
        this.topUp(played + skipped);
      };
      this.connect(context);
      this.topUp(0);
    },

    topUp(played) {
      const frames = this.ahead - (this.sent - played);
      seen.audio.queuedMs = ((this.sent - played) / this.context.sampleRate) * 1000;
      if (!this.node || frames < 128) return;
      let samples = this.buffers.pop();
      if (!samples || samples.length < 2 * frames) {
        samples = new Float32Array(2 * frames);
        ++seen.audio.buffersMade;
      }
      this.render(frames, samples);
      this.node.port.postMessage([samples, 2 * frames], [samples.buffer]);
      this.sent += frames;
    },

    fill(buffer) {
      const samples = this.render(buffer.length, new Float32Array(2 * buffer.length));
      const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
      for (let i = 0; i < buffer.length; ++i) {
        left[i] = samples[2 * i];
        right[i] = samples[2 * i + 1];
      }
    },

    // The card's next frames as interleaved stereo at the start of samples (room for at least
    // that many), counted for window.ntcarn.audio.
    render(frames, samples) {
      const at = Module._ntcarn_web_audio_render(frames) >> 2;
      if (at) samples.set(Module.HEAPF32.subarray(at, at + 2 * frames));
      else samples.fill(0, 0, 2 * frames);
      const stats = seen.audio;
      for (let i = 0; i < frames; ++i) {
        const level = Math.max(Math.abs(samples[2 * i]), Math.abs(samples[2 * i + 1]));
        if (level > 0) ++stats.nonSilent;
        if (level > stats.peak) stats.peak = level;
      }
      stats.rendered += frames;
      return samples;
    },

    close() {
      seen.audio.rate = 0;
      if (!this.node) return;
      if (this.node.port) this.node.port.onmessage = null;
      this.node.onaudioprocess = null;
      this.node.disconnect();
      this.node = null;
      seen.audio.outputs -= 1;
      this.report('stopped');
    },
  };

  // ---- the visitor's own music --------------------------------------------------------------

  // The program judges the file the moment it is chosen (a module is converted, a music.dat
  // checked by the loader's rules) and answers through musicVerdict.
  let ownMusic = null;   // the music.dat to play, once a chosen file was found playable
  let waitingFile = null;  // a file chosen while the program loads
  const largestReadBytes = 64 << 20;

  function clock(seconds) {
    const whole = Math.round(seconds);
    return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
  }

  function musicVerdict(verdict) {
    const music = seen.music;
    music.verdicts += 1;
    musicLine.classList.toggle('refused', !verdict.playable);
    if (!verdict.playable) {
      music.state = 'refused';
      music.sentence = verdict.refusal;
      musicLine.textContent = verdict.refusal;
      return;
    }
    ownMusic = verdict.image;
    Object.assign(music, { state: 'own', title: verdict.title, type: verdict.type,
                           seconds: verdict.seconds, image: verdict.image });
    music.sentence = 'Music: \u201C' + verdict.title + '\u201D, ' + verdict.type + ', ' +
      (verdict.seconds > 0 ? clock(verdict.seconds) + ' before it repeats.' : 'of no set length.');
    musicLine.textContent = music.sentence;
  }

  function judge(file, bytes) {
    const name = new TextEncoder().encode(file.name + '\0');
    const data = Module._malloc(Math.max(bytes.length, 1));
    const text = Module._malloc(name.length);
    Module.HEAPU8.set(bytes, data);
    Module.HEAPU8.set(name, text);
    try {
      Module._ntcarn_web_judge_music(data, bytes.length, file.size, text);
    } finally {
      Module._free(data);
      Module._free(text);
    }
  }

  function takeMusic(file) {
    if (seen.phase === 'loading') {
      waitingFile = file;
      musicLine.classList.remove('refused');
      musicLine.textContent = 'Music: ' + file.name + ', looked at once the show has loaded.';
      return;
    }
    if (seen.phase !== 'ready' && seen.phase !== 'finished') return;
    seen.music.state = 'judging';
    const read = file.size > largestReadBytes ? Promise.resolve(new ArrayBuffer(0))
                                              : file.arrayBuffer();
    read.then((bytes) => judge(file, new Uint8Array(bytes)), () => musicVerdict({
      playable: false,
      refusal: '\u201C' + file.name + '\u201D cannot be read: choose another file.' }));
  }

  // The chooser is a button (Tab and Enter reach it) that opens the browser's file dialogue.
  musicChoice.addEventListener('click', () => musicFile.click());
  musicFile.addEventListener('change', (e) => {
    if (e.target.files.length) takeMusic(e.target.files[0]);
    e.target.value = '';  // the same file chosen again is judged again
  });
  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    stage.classList.add('dragging');
  });
  window.addEventListener('dragleave', () => stage.classList.remove('dragging'));
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dragging');
    if (e.dataTransfer.files.length) takeMusic(e.dataTransfer.files[0]);
  });

  // ---- starting, keys, the end ----------------------------------------------------------------

  let startWanted = params.has('autostart');

  // The seed is decided here, as the program would (the time in seconds), so that a link to a
  // moment of this run can carry it.
  let seed = '';

  // The address's settings as the program's options, each with its value joined by '=' so that
  // a value is never read as another option; the program reads and refuses them all.
  function programArguments() {
    const args = ['--seed=' + seed];
    if (virtualTime) args.push('--headless');
    if (params.has('t')) args.push('--start-at=' + params.get('t'));
    for (const name of ['keys', 'frames', 'scene', 'look', 'motion'])
      if (params.has(name)) args.push('--' + name + '=' + params.get(name));
    // The frames listed are kept on the page (window.ntcarn.captures), not written to a folder.
    if (params.has('frames')) args.push('--capture', 'page');
    if (params.has('args')) args.push(...params.get('args').split(' ').filter((a) => a));
    return args;
  }

  // A click, tap or key: starts the show, or asks for it to start once it has loaded.
  function wantStart() {
    const sound = virtualTime ? Promise.resolve() : audio.prime();
    if (seen.phase === 'loading') {
      startWanted = true;
      startText.textContent = 'Starting as soon as it has loaded\u2026';
      return;
    }
    if (seen.phase !== 'ready' && seen.phase !== 'finished') return;
    seen.phase = 'starting';
    startBox.classList.add('hidden');
    musicChoice.hidden = again.hidden = true;
    sound.then(begin);
  }

  function begin() {
    const fs = Module.FS;
    if (ownMusic) {
      if (!fs.analyzePath('/own').exists) fs.mkdir('/own');
      fs.writeFile('/own/music.dat', ownMusic);
    }
    fs.chdir(ownMusic ? '/own' : '/');
    Object.assign(seen, { phase: 'running', exitCode: null, scene: '', dialogue: false,
                          presented: [], shown: [] });
    seen.runs += 1;
    terminal.textContent = '';
    poster.hidden = true;
    byId('closing-text').textContent = '';
    statusLine.textContent = '';
    leave.hidden = false;
    seed = params.get('seed') || String(Math.floor(Date.now() / 1000));
    bar.started();
    wantFrame();
    Module.callMain(programArguments());
  }

  // The keys the show reads, as the machine's key codes: named keys, or a character's code.
  // Everything else (F5, F11, Tab, shortcuts with Ctrl, Alt or Cmd) is the browser's.
  const namedKeys = { ArrowUp: 0x100, ArrowDown: 0x101, Enter: 13, Escape: 27, Backspace: 8 };

  function keyCode(e) {
    if (e.ctrlKey || e.altKey || e.metaKey) return 0;
    if (e.key in namedKeys) return namedKeys[e.key];
    if (/^[0-9a-fA-F]$/.test(e.key)) return e.key.charCodeAt(0);
    return 0;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (page.requestFullscreen) page.requestFullscreen().catch(() => {});
  }
  // The full-screen controls say what they do now: in full screen, how to leave it.
  document.addEventListener('fullscreenchange', () => {
    const full = document.fullscreenElement !== null;
    byId('fullscreen').textContent = full ? 'Leave full screen (Esc)' : 'Full screen';
    const icon = byId('full');
    icon.setAttribute('aria-label', full ? 'Leave full screen' : 'Full screen');
    icon.title = full ? 'Leave full screen (Esc)' : 'Full screen (Alt+Enter)';
  });

  function press(code) {
    if (seen.phase === 'running' || seen.phase === 'holding') Module._ntcarn_web_key(code);
  }

  // The control bar (ntcarn-controls.js) fills these in.
  const bar = { key: () => false, frame() {}, reached() {}, inView: () => false, drawn() {},
                timeline() {}, started() {} };
  // The look the canvas is drawn in, from the address until the visitor switches it.
  let look = params.get('look') === 'vga' ? 'vga' : 'sharp';
  function setLook(name) {
    look = name;
    seen.look = name;
    if (Module._ntcarn_web_set_look) Module._ntcarn_web_set_look(name === 'vga' ? 1 : 0);
  }
  window.ntcarnPage = { bar, audio, toggleFullscreen, wantFrame, seed: () => seed,
                        look: () => look, setLook,
                        live: !virtualTime };

  // A focused slider (the volume) takes the keys that move it; the timeline takes its own.
  const sliderKeys = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp', 'PageDown',
                      'Home', 'End'];
  const slidersOwn = (e) => e.target instanceof HTMLInputElement && e.target.type === 'range' &&
                            sliderKeys.includes(e.key);

  window.addEventListener('keydown', (e) => {
    if (slidersOwn(e)) return;
    if ((seen.phase === 'running' || seen.phase === 'holding') && bar.key(e)) {
      e.preventDefault();
      return;
    }
    const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
    if (e.key === 'Enter' && e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    // A focused button answers Enter and Space itself.
    if (e.target instanceof HTMLButtonElement && (e.key === 'Enter' || e.key === ' ')) return;
    const code = keyCode(e);
    const startKey = (code && code !== namedKeys.Escape) || (plain && e.key === ' ');
    if (seen.phase === 'loading' || seen.phase === 'ready' || seen.phase === 'finished') {
      if (!startKey) return;
      e.preventDefault();
      wantStart();
    } else if (seen.phase === 'holding') {
      // Any key lets the closing screen go, as at the DOS prompt; the browser's keep their use.
      if (!code && !(plain && e.key.length === 1)) return;
      e.preventDefault();
      if (!e.repeat) press(code || namedKeys.Enter);
    } else if (seen.phase === 'running' && code) {
      e.preventDefault();
      if (!e.repeat) press(code);
    }
  });
  startBox.addEventListener('click', wantStart);
  again.addEventListener('click', wantStart);
  // A tap on the picture lets the closing screen go, as a key does.
  canvas.addEventListener('click', () => { if (seen.phase === 'holding') press(13); });
  // The on-screen keys give the focus back, so that the keyboard's Enter goes to the show and
  // not to the last button tapped.
  // (A click from the keyboard has no pointer's count: a visitor who came by Tab keeps the place.)
  for (const button of pad.querySelectorAll('button'))
    button.addEventListener('click', (e) => {
      if (e.detail) button.blur();
      press(Number(button.dataset.key));
    });
  leave.addEventListener('click', (e) => {
    if (e.detail) leave.blur();
    press(namedKeys.Escape);
  });
  byId('fullscreen').addEventListener('click', toggleFullscreen);

  function holdingClosingScreen() {
    seen.phase = 'holding';
    leave.hidden = true;
    wantFrame();
    statusLine.textContent = 'The show is over: press a key or tap the picture.';
  }

  // A move back from the closing screen: the show plays on from an earlier moment.
  function playingAgain() {
    seen.phase = 'running';
    leave.hidden = false;
    statusLine.textContent = '';
    byId('closing-text').textContent = '';
    wantFrame();
  }

  function finished(code) {
    seen.phase = 'finished';
    seen.exitCode = code;
    audio.close();
    pad.hidden = leave.hidden = true;
    seen.dialogue = false;
    statusLine.textContent = code === 0 ? 'The show has ended.'
                                        : 'The show ended with exit code ' + code + '.';
    // The closing screen stays in sight; watching again is a button away.
    again.hidden = musicChoice.hidden = false;
  }

  function ready() {
    seen.phase = 'ready';
    progress.hidden = true;
    startText.textContent = 'Click, tap or press a key to start';
    if (waitingFile) takeMusic(waitingFile);
    waitingFile = null;
    if (startWanted) wantStart();
  }

  window.Module = {
    page: { showFrame, captureFrame, framePublished, write, showPanel, holdingClosingScreen,
            playingAgain, finished, audio, musicVerdict, scene: (name) => { seen.scene = name; },
            timeline: (scenes, end) => bar.timeline(scenes, end) },
    print: (text) => write(text + '\n', false),
    printErr: (text) => write(text + '\n', true),
    onAbort: (what) => fail('ntcarn: stopped: ' + what),
    onRuntimeInitialized() {
      picture.programReady = true;
      picture.measure(null);
      ready();
    },
  };

  // ---- loading, with its progress -------------------------------------------------------------

  // The program is most of the page's bytes: fetched here, so that the visitor sees how far it
  // has come, and handed to the loader whole. A server that compresses it sends fewer bytes
  // than the program holds; then only the bytes so far are shown.
  function showProgress(bytes, total) {
    seen.loaded = { bytes, total };
    const kB = (n) => Math.round(n / 1024);
    if (total && bytes <= total) {
      progress.value = bytes / total;
      startText.textContent = 'Loading\u2026 ' + kB(bytes) + ' of ' + kB(total) + ' kB';
    } else {
      progress.removeAttribute('value');
      startText.textContent = 'Loading\u2026 ' + kB(bytes) + ' kB';
    }
    if (startWanted) startText.textContent += ', then starting';
  }

  async function fetchProgram() {
    const response = await fetch('ntcarn.wasm');
    if (!response.ok) throw new Error('ntcarn.wasm: ' + response.status);
    const encoded = response.headers.get('Content-Encoding');
    const total = encoded ? 0 : Number(response.headers.get('Content-Length')) || 0;
    const reader = response.body.getReader();
    const pieces = [];
    let bytes = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      pieces.push(value);
      bytes += value.length;
      showProgress(bytes, total);
    }
    const whole = new Uint8Array(bytes);
    let at = 0;
    for (const piece of pieces) {
      whole.set(piece, at);
      at += piece.length;
    }
    return whole;
  }

  function loadProgram() {
    const script = document.createElement('script');
    script.src = 'ntcarn.js';
    document.body.appendChild(script);
  }

  // Opened as a file, the browser fetches neither the program nor the sound's worklet: the page
  // says how to serve it instead of loading for ever.
  if (location.protocol === 'file:') {
    seen.phase = 'unserved';
    progress.hidden = true;
    startText.textContent = 'This page has to be opened through a web server, not as a file.';
    const how = document.createElement('span');
    how.className = 'unserved';
    how.textContent = 'In the source folder, as the README says:\n' +
      '  python3 scripts/serve-web.py build-web/site\n' +
      '(or in this page\'s own folder: python3 -m http.server 8000 --bind 127.0.0.1)\n' +
      'then open http://127.0.0.1:8000/.\n';
    terminal.appendChild(how);
    return;
  }

  fetchProgram().then((binary) => {
    Module.wasmBinary = binary;
    loadProgram();
  }, () => loadProgram());  // the loader fetches it itself and reports what fails
})();
