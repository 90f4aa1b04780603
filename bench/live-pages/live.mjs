// Live module figures in Chromium (preview pages with the mock host, a fake helper on a real
// WebSocket):
//   - burst: RATE helper events per second (8 of 10 log lines, 2 of 10 stats) for SECONDS with
//     the live page drawn: main-thread busy time per second (CDP TaskDuration deltas), the
//     longest task (long-task entries, >= 50 ms), the most log rows ever in the DOM; the peer is
//     the same page for the same time without events.
//   - preset switch: choosing a preset in the bar -> the `config` frame sent, with presets of
//     200 actions and 200 events; the peer is the same with empty presets.
import { startFakeHelper } from '../../tests/browser/lib/fake_helper.mjs';
import { liveSuiteless, openLive, busyPerSecond } from './open.mjs';

const RATE = Number(process.env.RATE || 1000);
const SECONDS = Number(process.env.BURST_SECONDS || 30);
const SWITCHES = Number(process.env.SWITCHES || 30);

const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * (s.length - 1) + 0.5))]; };
const ms = (x) => x.toFixed(1) + ' ms';

async function busyRun(env, helper, withEvents) {
  const { page, context } = await openLive(env.browser, env.srv, { helper });
  await page.evaluate(() => go('live'));
  await page.waitForFunction(() => window.TVXLive.authed && document.querySelector('.tvxl-log'));
  await page.evaluate(() => {
    window.__long = [];
    window.__maxRows = 0;
    new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__long.push(e.duration); }).observe({ type: 'longtask' });
    const log = document.querySelector('.tvxl-log');
    new MutationObserver(() => { window.__maxRows = Math.max(window.__maxRows, log.childElementCount); }).observe(log, { childList: true });
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const METRICS = ['TaskDuration', 'ScriptDuration', 'LayoutDuration', 'RecalcStyleDuration', 'TaskOtherDuration', 'ThreadTime', 'ProcessTime'];
  const read = async () => {
    const all = (await cdp.send('Performance.getMetrics')).metrics;
    return METRICS.map((n) => all.find((m) => m.name === n).value);
  };
  const task = async () => (await read())[0];
  const first = await read();
  const perSecond = [];
  let sent = 0;
  const types = ['gift', 'like', 'chat', 'follow', 'join', 'like', 'chat', 'gift'];
  const stats = { viewers: 100, peakViewers: 120, diamonds: 0, likes: 0, gifts: 0, chats: 0, follows: 0, shares: 0, joins: 0, startedAt: new Date().toISOString() };
  const pump = withEvents ? setInterval(() => {
    const n = RATE / 100;
    for (let i = 0; i < n; i++) {
      if (i % 5 === 4) { stats.likes += 3; stats.diamonds += 1; helper.emit('stats', stats); } else {
        helper.emit('log', { type: types[sent % types.length], user: 'viewer' + (sent % 997), text: 'event number ' + sent, ts: Date.now() });
      }
      sent++;
    }
  }, 10) : null;
  const busy = await busyPerSecond(task, SECONDS);
  perSecond.push(...busy.perSecond);
  if (pump) clearInterval(pump);
  const elapsed = busy.elapsed;
  const lastAll = await read();
  const split = Object.fromEntries(METRICS.map((n, i) => [n, ((lastAll[i] - first[i]) * 1000) / elapsed]));
  const r = await page.evaluate(() => ({ long: window.__long, maxRows: window.__maxRows, rows: document.querySelectorAll('.tvxl-log-row').length, kept: window.TVXLive._.st.logs.length }));
  await context.close();
  return { perSecond, sent, rate: sent / elapsed, split, ...r };
}

function bigData(n) {
  const actions = [];
  const events = [];
  for (let i = 0; i < n; i++) {
    actions.push({ id: 'a' + i, name: 'Action ' + i, type: 'key', command: '{space}{w}', holdMs: 50, gapMs: 30, image: null });
    events.push({ id: 'e' + i, type: 'gift', condition: String(5000 + i), immediateActions: ['a' + i], randomActions: [], enabled: true });
  }
  return { actions, events };
}

async function switchRun(env, helper, n) {
  const mockState = { presets: { 1: [
    { id: 'pa', name: 'Big A', data: bigData(n), updatedAt: '2026-01-01T00:00:00Z' },
    { id: 'pb', name: 'Big B', data: bigData(n), updatedAt: '2026-01-01T00:00:00Z' },
  ] } };
  const { page, context } = await openLive(env.browser, env.srv, { helper, mockState });
  await page.waitForFunction(() => window.TVXLive.authed && window.TVXLive._.st.presetsLoaded);
  await page.evaluate(() => go('actions'));
  await page.waitForSelector('.tvxl-presetbar select');
  await page.evaluate(() => {
    window.__sw = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (window.__pick != null && typeof data === 'string' && data.includes('"cmd":"config"')) { window.__sw.push(performance.now() - window.__pick); window.__pick = null; }
      return send.call(this, data);
    };
  });
  for (let i = 0; i < SWITCHES; i++) {
    const target = i % 2 ? 'pa' : 'pb';
    await page.evaluate((id) => {
      const sel = document.querySelector('.tvxl-presetbar select');
      sel.value = id;
      window.__pick = performance.now();
      sel.dispatchEvent(new Event('change', { bubbles: true }));
    }, target);
    await page.waitForFunction((k) => window.__sw.length === k, i + 1);
    await page.waitForFunction(() => document.querySelector('.tvxl-presetbar select'));
  }
  const xs = await page.evaluate(() => window.__sw);
  const bytes = await page.evaluate(() => JSON.stringify(window.TVXLive._.configArgs()).length);
  await context.close();
  return { median: pct(xs, 0.5), p90: pct(xs, 0.9), max: Math.max(...xs), bytes };
}

async function main() {
  const env = await liveSuiteless();
  const helper = await startFakeHelper({ token: 'bench' });
  try {
    const idle = await busyRun(env, helper, false);
    const burst = await busyRun(env, helper, true);
    const show = (r) => `busy per second median ${ms(pct(r.perSecond, 0.5))}, p90 ${ms(pct(r.perSecond, 0.9))}, max ${ms(Math.max(...r.perSecond))}; `
      + `long tasks ${r.long.length} (longest ${r.long.length ? ms(Math.max(...r.long)) : '-'}); most log rows in the DOM ${r.maxRows}; `
      + 'per second: ' + Object.entries(r.split).map(([k, v]) => `${k} ${ms(v)}`).join(', ');
    console.log(`burst: ${burst.sent} events in ${SECONDS} s (${burst.rate.toFixed(0)}/s): ${show(burst)}; rows at the end ${burst.rows}, log kept ${burst.kept}`);
    console.log(`peer, same page without events: ${show(idle)}`);
    const big = await switchRun(env, helper, 200);
    const small = await switchRun(env, helper, 0);
    console.log(`preset switch, 200 actions + 200 events (config ${big.bytes} bytes): median ${ms(big.median)}, p90 ${ms(big.p90)}, max ${ms(big.max)} (n=${SWITCHES})`);
    console.log(`peer, empty presets (config ${small.bytes} bytes): median ${ms(small.median)}, p90 ${ms(small.p90)}, max ${ms(small.max)}`);
  } finally {
    await helper.close();
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
