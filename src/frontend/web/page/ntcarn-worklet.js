// The card's output on the audio thread: plays the samples the page (ntcarn-page.js) has queued
// and reports now and then how much it has played, handing the buffers played back to be filled
// again. Frames stepped through while the show is paused are let go from the front of the queue
// unheard (a number sent instead of samples), so that the sound goes on from the frame shown. A file of its own, not made from a string in the page: a page under a Content-Security-
// Policy that allows only its own scripts may still load it.
'use strict';
class CardOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];  // [samples, values], each the first values of samples to play
    this.spent = [];   // the buffers played, to be handed back
    this.at = 0;
    this.played = 0;
    this.missed = 0;  // frames of silence played because nothing was queued
    this.skipped = 0;  // frames let go unheard
    this.calls = 0;
    this.port.onmessage = (e) => {
      if (typeof e.data === 'number') this.skip(e.data);
      else this.chunks.push(e.data);
    };
  }
  skip(frames) {
    while (frames > 0 && this.chunks.length) {
      const chunk = this.chunks[0], taken = Math.min((chunk[1] - this.at) / 2, frames);
      this.at += 2 * taken;
      this.skipped += taken;
      frames -= taken;
      if (this.at >= chunk[1]) {
        this.spent.push(this.chunks.shift()[0].buffer);
        this.at = 0;
      }
    }
    this.report();
  }
  report() {
    // The message is a copy: the same list serves again, emptied, instead of a new one.
    this.port.postMessage([this.played, this.missed, this.spent, this.skipped], this.spent);
    this.spent.length = 0;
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
      const samples = chunk[0];
      left[i] = samples[this.at];
      right[i] = samples[this.at + 1];
      this.at += 2;
      ++this.played;
      if (this.at >= chunk[1]) {
        this.spent.push(this.chunks.shift()[0].buffer);
        this.at = 0;
      }
    }
    // Every 32nd quantum (about 90 ms): with half a second queued that keeps the queue
    // full, and it wakes the page's thread a quarter as often as every eighth did.
    if (++this.calls % 32 === 0) this.report();
    return true;
  }
}
registerProcessor('card-output', CardOutput);
