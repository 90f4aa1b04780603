// Sums for the trace tools: a Chromium trace's main-thread events by name, and a V8 CPU
// profile's functions by self time.

// Self time (ms, wall and thread) per event name on the CrRendererMain thread.
export function selfTimes(events) {
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const byThread = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !mains.has(`${e.pid}:${e.tid}`)) continue;
    const k = `${e.pid}:${e.tid}`;
    if (!byThread.has(k)) byThread.set(k, []);
    byThread.get(k).push(e);
  }
  const sums = new Map();
  for (const list of byThread.values()) {
    list.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const stack = [];
    const add = (e) => {
      const s = sums.get(e.name) || { self: 0, tself: 0, total: 0, n: 0 };
      s.self += e.selfDur / 1000; s.tself += e.selfTdur / 1000; s.total += (e.dur || 0) / 1000; s.n++;
      sums.set(e.name, s);
    };
    for (const e of list) {
      e.selfDur = e.dur || 0; e.selfTdur = e.tdur || 0;
      while (stack.length && stack[stack.length - 1].ts + (stack[stack.length - 1].dur || 0) <= e.ts) add(stack.pop());
      if (stack.length) { const p = stack[stack.length - 1]; p.selfDur -= e.dur || 0; p.selfTdur -= e.tdur || 0; }
      stack.push(e);
    }
    while (stack.length) add(stack.pop());
  }
  return sums;
}

// Self time (ms, sampled) per function ("name file:line") of a CDP Profiler profile.
export function profileSelf(profile) {
  const self = new Map();
  const dt = new Map(profile.nodes.map((n) => [n.id, 0]));
  profile.samples.forEach((id, i) => dt.set(id, dt.get(id) + (profile.timeDeltas[i] || 0) / 1000));
  for (const n of profile.nodes) {
    const c = n.callFrame;
    const key = `${c.functionName || '(anon)'} ${c.url.split('/').pop()}:${c.lineNumber + 1}`;
    self.set(key, (self.get(key) || 0) + dt.get(n.id));
  }
  return self;
}
