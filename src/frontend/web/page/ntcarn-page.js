// The page around the show: starting it on the first click or key (browsers keep sound off until
// then), the user's own music.dat, keys, the canvas, WebAudio, full screen and the terminal panel.
//
// The address takes the options of a reproducible run, as the native command line does:
//   ?virtual        virtual time (as --headless: as fast as the browser computes, no sound)
//   &seed=N         --seed      &keys=LIST  --keys      &frames=LIST  --frames: the page keeps
//                   those frames and stops after the last
//   &scene=NAME     --scene     &args=/ver  the show's own arguments, space-separated
//   &autostart      start at once, without waiting for a click or a key
// window.ntcarn holds what the page has seen (phase, frames, sound), for tests and the curious.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const virtualTime = params.has('virtual');
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
  const stage = document.getElementById('stage');
  const startBox = document.getElementById('start');
  const startText = document.getElementById('start-text');
  const musicLine = document.getElementById('music-line');
  const statusLine = document.getElementById('status');
  const terminal = document.getElementById('terminal');

  const seen = {
    phase: 'loading',  // loading, ready, running, holding, finished
    exitCode: null,
    frame: -1,
    dialogue: false,   // the sound card setup screens read the keys
    presented: [],     // [page time in ms, frame index] at each animation frame of the run
    captures: {},      // frame index -> {width, height, data} read back from the canvas
    audio: { state: 'none', rate: 0, rendered: 0, nonSilent: 0, peak: 0, missed: 0 },
    errors: [],
  };
  window.ntcarn = seen;

  // ---- the terminal panel: the show's console output and the closing panel in colour ----------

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

  // The sixteen text colours in the terminal's order (red = 1, blue = 4), as the panel writes them.
  const ansiColours = ['#000', '#a00', '#0a0', '#a50', '#00a', '#a0a', '#0aa', '#aaa',
                       '#555', '#f55', '#5f5', '#ff5', '#55f', '#f5f', '#5ff', '#fff'];

  function showPanel(ansi) {
    const block = document.createElement('div');
    let fg = '#aaa', bg = '#000';
    for (const piece of ansi.split(/(\x1b\[[0-9;]*m)/)) {
      const sgr = /^\x1b\[([0-9;]*)m$/.exec(piece);
      if (sgr) {
        for (const code of sgr[1].split(';').map(Number)) {
          if (code === 0) { fg = '#aaa'; bg = '#000'; }
          else if (code >= 30 && code <= 37) fg = ansiColours[code - 30];
          else if (code >= 90 && code <= 97) fg = ansiColours[code - 90 + 8];
          else if (code >= 40 && code <= 47) bg = ansiColours[code - 40];
          else if (code >= 100 && code <= 107) bg = ansiColours[code - 100 + 8];
        }
      } else if (piece) {
        const span = document.createElement('span');
        span.style.color = fg;
        span.style.background = bg;
        span.textContent = piece;
        block.appendChild(span);
      }
    }
    terminal.appendChild(block);
  }

  function fail(message) {
    seen.errors.push(String(message));
    write(String(message) + '\n', true);
  }
  window.addEventListener('error', (e) => fail(e.message));
  window.addEventListener('unhandledrejection', (e) => fail(e.reason));

  // ---- the picture ------------------------------------------------------------------------------

  let image = null;

  function showFrame(rgba, width, height, index) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (!image || image.width !== width || image.height !== height)
      image = context2d.createImageData(width, height);
    image.data.set(rgba);
    context2d.putImageData(image, 0, 0);
    seen.frame = index;
  }

  function captureFrame(index) {
    const { width, height } = canvas;
    seen.captures[index] = { width, height, data: context2d.getImageData(0, 0, width, height).data };
  }

  function onAnimationFrame() {
    if (seen.phase === 'running' || seen.phase === 'holding') {
      const index = Module._ntcarn_web_present();
      if (index >= 0) seen.presented.push([performance.now(), index]);
      seen.dialogue = Module._ntcarn_web_in_dialogue() !== 0;
    }
    requestAnimationFrame(onAnimationFrame);
  }

  // ---- sound --------------------------------------------------------------------------------

  const AudioContextClass = window.AudioContext || window.webkitAudioContext;

  // The card's samples reach the speakers through a worklet on the audio thread, which plays
  // what the page has queued and reports how much it has played; the page keeps about a tenth
  // of a second queued. The page renders only while the show waits, as the card's DMA buffer
  // was filled between the program's own work. Without worklets (a page not served from a
  // secure origin) a script processor pulls instead.
  const workletSource = `
    class CardOutput extends AudioWorkletProcessor {
      constructor() {
        super();
        this.chunks = [];
        this.at = 0;
        this.played = 0;
        this.missed = 0;  // frames of silence played because nothing was queued
        this.port.onmessage = (e) => this.chunks.push(e.data);
      }
      process(inputs, outputs) {
        const [left, right] = outputs[0];
        for (let i = 0; i < left.length; ++i) {
          const chunk = this.chunks[0];
          if (!chunk) {
            left[i] = right[i] = 0;
            if (this.played > 0) ++this.missed;
            continue;
          }
          left[i] = chunk[this.at];
          right[i] = chunk[this.at + 1];
          this.at += 2;
          ++this.played;
          if (this.at >= chunk.length) { this.chunks.shift(); this.at = 0; }
        }
        this.port.postMessage([this.played, this.missed]);
        return true;
      }
    }
    registerProcessor('card-output', CardOutput);`;
  const workletUrl = URL.createObjectURL(new Blob([workletSource], { type: 'text/javascript' }));

  const audio = {
    context: null,
    node: null,
    sent: 0,    // frames handed to the worklet
    ahead: 0,   // frames to keep queued

    // Called on the user's click or key: a context made and resumed then is allowed to play.
    prime() {
      if (!AudioContextClass) return Promise.resolve();
      try {
        this.context = new AudioContextClass();
      } catch (e) {
        return Promise.resolve();
      }
      const settle = new Promise((resolve) => setTimeout(resolve, 500));
      return Promise.race([this.context.resume().catch(() => {}), settle]);
    },

    canStart() {
      return !virtualTime && this.context !== null && this.context.state === 'running';
    },

    // The card's rate is the context's: the browser resamples to the device, as a card's DAC
    // fed the speakers at its own rate.
    open(rate) {
      try {
        if (this.context.sampleRate !== rate) {
          this.context.close();
          this.context = new AudioContextClass({ sampleRate: rate });
          this.context.resume();
        }
        const context = this.context;
        seen.audio.rate = rate;
        seen.audio.state = context.state;
        context.onstatechange = () => { seen.audio.state = context.state; };
        if (window.isSecureContext && context.audioWorklet) {
          context.audioWorklet.addModule(workletUrl).then(() => this.startWorklet(context),
            (e) => write('ntcarn: no sound: ' + e.message + '\n', true));
        } else {
          this.node = context.createScriptProcessor(2048, 0, 2);
          this.node.onaudioprocess = (e) => this.fill(e.outputBuffer);
          this.node.connect(context.destination);
        }
        return true;
      } catch (e) {
        write('ntcarn: no sound: ' + e.message + '\n', true);
        return false;
      }
    },

    startWorklet(context) {
      if (context !== this.context) return;  // closed while the module loaded
      this.node = new AudioWorkletNode(context, 'card-output',
                                       { numberOfInputs: 0, outputChannelCount: [2] });
      this.sent = 0;
      this.ahead = Math.round(context.sampleRate / 10);
      this.node.port.onmessage = (e) => {
        seen.audio.missed = e.data[1];
        this.topUp(e.data[0]);
      };
      this.node.connect(context.destination);
      this.topUp(0);
    },

    topUp(played) {
      const frames = this.ahead - (this.sent - played);
      if (!this.node || frames < 128) return;
      const samples = this.render(frames);
      this.node.port.postMessage(samples, [samples.buffer]);
      this.sent += frames;
    },

    fill(buffer) {
      const samples = this.render(buffer.length);
      const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
      for (let i = 0; i < buffer.length; ++i) {
        left[i] = samples[2 * i];
        right[i] = samples[2 * i + 1];
      }
    },

    // The card's next frames as interleaved stereo, counted for window.ntcarn.audio.
    render(frames) {
      const samples = new Float32Array(2 * frames);
      const at = Module._ntcarn_web_audio_render(frames) >> 2;
      if (at) samples.set(Module.HEAPF32.subarray(at, at + 2 * frames));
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
      if (!this.node) return;
      if (this.node.port) this.node.port.onmessage = null;
      this.node.onaudioprocess = null;
      this.node.disconnect();
      this.node = null;
    },
  };

  // ---- the user's own music.dat -------------------------------------------------------------

  let ownMusic = null;
  const largestMusicBytes = 16 << 20;

  function takeMusic(file) {
    if (seen.phase !== 'ready' && seen.phase !== 'loading') {
      statusLine.textContent = 'The show has started: reload the page to play other music.';
      return;
    }
    if (file.size > largestMusicBytes) {
      statusLine.textContent = file.name + ' is ' + file.size + ' bytes: too large for a music.dat.';
      return;
    }
    file.arrayBuffer().then((bytes) => {
      ownMusic = new Uint8Array(bytes);
      musicLine.textContent = 'Music: ' + file.name + ' (' + file.size + ' bytes), your own.';
    }, (e) => fail('ntcarn: cannot read ' + file.name + ': ' + e.message));
  }

  document.getElementById('music-file').addEventListener('change', (e) => {
    if (e.target.files.length) takeMusic(e.target.files[0]);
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

  function programArguments() {
    const args = [];
    if (virtualTime) args.push('--headless');
    for (const name of ['seed', 'keys', 'frames', 'scene'])
      if (params.has(name)) args.push('--' + name, params.get(name));
    // The frames listed are kept on the page (window.ntcarn.captures), not written to a folder.
    if (params.has('frames')) args.push('--capture', 'page');
    if (params.has('args')) args.push(...params.get('args').split(' ').filter((a) => a));
    return args;
  }

  function start() {
    if (seen.phase !== 'ready') return;
    seen.phase = 'starting';
    startBox.classList.add('hidden');
    document.getElementById('music-choice').hidden = true;
    const sound = virtualTime ? Promise.resolve() : audio.prime();
    sound.then(() => {
      if (ownMusic) Module.FS.writeFile('/music.dat', ownMusic);
      seen.phase = 'running';
      statusLine.textContent = '';
      Module.callMain(programArguments());
    });
  }

  // The keys the show reads, as the machine's key codes: named keys, or a character's code.
  const namedKeys = { ArrowUp: 0x100, ArrowDown: 0x101, Enter: 13, Escape: 27, Backspace: 8 };

  function keyCode(e) {
    if (e.key in namedKeys) return namedKeys[e.key];
    if (/^[0-9a-fA-F]$/.test(e.key)) return e.key.charCodeAt(0);
    return 0;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  window.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.altKey) {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (seen.phase === 'ready') {
      e.preventDefault();
      start();
      return;
    }
    if (seen.phase !== 'running' && seen.phase !== 'holding') return;
    const code = keyCode(e);
    if (seen.phase === 'holding' || code) e.preventDefault();
    if (e.repeat) return;
    if (code || seen.phase === 'holding') Module._ntcarn_web_key(code || 13);
  });
  startBox.addEventListener('click', start);
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

  function holdingClosingScreen() {
    seen.phase = 'holding';
    statusLine.textContent = 'The show is over: press a key.';
  }

  function finished(code) {
    seen.phase = 'finished';
    seen.exitCode = code;
    audio.close();
    statusLine.textContent = (code === 0 ? 'The show has ended.' : 'The show ended with exit code ' +
                              code + '.') + ' Reload the page to watch it again.';
  }

  window.Module = {
    page: { showFrame, captureFrame, write, showPanel, holdingClosingScreen, finished, audio },
    print: (text) => write(text + '\n', false),
    printErr: (text) => write(text + '\n', true),
    onAbort: (what) => fail('ntcarn: stopped: ' + what),
    onRuntimeInitialized() {
      seen.phase = 'ready';
      startText.textContent = 'Click or press a key to start';
      if (params.has('autostart')) start();
    },
  };
  requestAnimationFrame(onAnimationFrame);
})();
