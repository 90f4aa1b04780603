// Where the live page's main thread spends a helper event burst: a Chromium trace
// (devtools.timeline) and a V8 CPU profile of a few seconds of the burst, summed by event name
// (self time on the renderer's main thread, per second) and by function. RATE and SECONDS as in
// live.mjs; TRACE_OUT keeps the trace; NOPAINT=1 switches the page's repaint off, which leaves
// only the receiving of the frames.
import fs from 'node:fs';
import { startFakeHelper } from '../../tests/browser/lib/fake_helper.mjs';
import { liveSuiteless, openLive } from './open.mjs';
import { selfTimes, profileSelf } from '../trace-sums.mjs';

const RATE = Number(process.env.RATE || 1000);
const SECONDS = Number(process.env.SECONDS || 4);

async function main() {
  const env = await liveSuiteless();
  const helper = await startFakeHelper({ token: 'bench' });
  try {
    const { page, context } = await openLive(env.browser, env.srv, { helper });
    await page.evaluate(() => go('live'));
    await page.waitForFunction(() => window.TVXLive.authed && document.querySelector('.tvxl-log'));
    if (process.env.NOPAINT) await page.evaluate(() => { window.TVXLive._.refresh = () => {}; });
    let sent = 0;
    const types = ['gift', 'like', 'chat', 'follow', 'join', 'like', 'chat', 'gift'];
    const stats = { viewers: 100, peakViewers: 120, diamonds: 0, likes: 0, gifts: 0, chats: 0, follows: 0, shares: 0, joins: 0, startedAt: new Date().toISOString() };
    const pump = setInterval(() => {
      for (let i = 0; i < RATE / 100; i++) {
        if (i % 5 === 4) { stats.likes += 3; helper.emit('stats', stats); } else helper.emit('log', { type: types[sent % types.length], user: 'viewer' + (sent % 997), text: 'event number ' + sent, ts: Date.now() });
        sent++;
      }
    }, 10);
    await new Promise((r) => setTimeout(r, 1500));
    const cdp = await context.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
    const sentAt0 = sent;
    await env.browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'blink', 'cc', 'gpu', 'toplevel', 'disabled-by-default-devtools.timeline.frame'] });
    await new Promise((r) => setTimeout(r, SECONDS * 1000));
    const sentAt = sent;
    const buf = await env.browser.stopTracing();
    const sentIn = sentAt - sentAt0;
    clearInterval(pump);
    const { profile } = await cdp.send('Profiler.stop');
    const self = profileSelf(profile);
    const profMs = (profile.endTime - profile.startTime) / 1e6;
    console.log(`JS profile over ${profMs.toFixed(1)} s, self ms per second:`);
    for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${(v / profMs).toFixed(1).padStart(7)}  ${k}`);
    if (process.env.TRACE_OUT) fs.writeFileSync(process.env.TRACE_OUT, buf);
    const evs = JSON.parse(buf.toString()).traceEvents;
    const ts = evs.filter((e) => e.ph === 'X' && e.name === 'RunTask').map((e) => e.ts);
    const secs = (Math.max(...ts) - Math.min(...ts)) / 1e6;
    const mains = new Set(evs.filter((e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
    const cpu = evs.filter((e) => e.ph === 'X' && e.name === 'RunTask' && mains.has(`${e.pid}:${e.tid}`)).reduce((a, e) => a + (e.tdur || 0) / 1000, 0);
    console.log(`main thread: ${(cpu / secs).toFixed(1)} ms CPU per second; ${(sentIn / secs).toFixed(0)} events/s sent while tracing; ${(cpu / sentIn * 1000).toFixed(1)} ms CPU per 1000 events`);
    const sums = [...selfTimes(evs)].sort((a, b) => b[1].tself - a[1].tself).slice(0, 30);
    console.log(`${sent} events sent; ${secs.toFixed(1)} s traced; per second on the main thread (self time):`);
    for (const [name, s] of sums) console.log(`${name.padEnd(44)} thread ${(s.tself / secs).toFixed(1).padStart(7)} ms  wall ${(s.self / secs).toFixed(1).padStart(7)} ms  count/s ${(s.n / secs).toFixed(0)}`);
    await context.close();
  } finally {
    await helper.close();
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
