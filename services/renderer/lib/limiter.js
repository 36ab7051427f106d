// How many pages (or PAC evaluations) work at the same time, with the rest
// waiting in order. Two kinds of work share the slots: interactive calls (a
// person waits on them: inspection, screenshots, session capture, PAC) and
// batch work (a crawl's renders). Batch work never takes the last `reserved`
// slots, so a crawl that fills the service still leaves room for the person;
// waiting interactive calls go first when a slot frees.
"use strict";

const { ServiceError } = require("./errors");

class Limiter {
  // `maxQueued` bounds each kind's queue; beyond it a request is refused
  // with 503 at once.
  constructor(concurrency, maxQueued, reserved = concurrency > 1 ? 1 : 0) {
    this.concurrency = concurrency;
    this.maxQueued = maxQueued;
    this.reserved = Math.min(reserved, concurrency - 1);
    this.active = 0;
    this.queues = { interactive: [], batch: [] };
  }

  get waiting() {
    return [...this.queues.interactive, ...this.queues.batch];
  }

  limitFor(kind) {
    return kind === "interactive" ? this.concurrency : this.concurrency - this.reserved;
  }

  // Resolves with a release function once a slot is free; rejects when the
  // queue is full or `deadline` (ms since the epoch) passes first.
  acquire(deadline, kind = "batch") {
    const queue = this.queues[kind === "interactive" ? "interactive" : "batch"];
    const limit = this.limitFor(kind);
    // Nobody of this kind is waiting ahead of us.
    if (queue.length === 0 && this.active < limit) {
      this.active += 1;
      return Promise.resolve(this.releaser());
    }
    if (queue.length >= this.maxQueued) {
      return Promise.reject(new ServiceError(503, "Renderer is busy: too many requests are waiting"));
    }
    return new Promise((resolve, reject) => {
      const entry = { resolve, timer: null };
      entry.timer = setTimeout(
        () => {
          const i = queue.indexOf(entry);
          if (i >= 0) queue.splice(i, 1);
          reject(new ServiceError(504, "Renderer time limit passed while the request was waiting"));
        },
        Math.max(0, deadline - Date.now()),
      );
      queue.push(entry);
    });
  }

  releaser() {
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.active -= 1;
      this.pump();
    };
  }

  pump() {
    for (const kind of ["interactive", "batch"]) {
      const queue = this.queues[kind];
      while (queue.length > 0 && this.active < this.limitFor(kind)) {
        const next = queue.shift();
        clearTimeout(next.timer);
        this.active += 1;
        next.resolve(this.releaser());
      }
    }
  }
}

module.exports = { Limiter };
