// TTS & sound page figures in Chromium (preview pages with the mock host, a fake helper on a
// real WebSocket answering speech with real WAV audio):
//   - burst: RATE chat messages per second (in the helper's {type, data} form) for SECONDS with the reader on and the TTS page drawn;
//     each spoken text lasts 1.5 s, so the reader falls behind at once. Main-thread busy time
//     per second (CDP TaskDuration deltas), the longest task, the most texts ever waiting and
//     how many were refused at the cap; the peers are the same page for the same time without
//     chat, the same burst with the reader off (the cost of receiving the events alone), and one
//     message a second with the reader on (the cost of speaking without a burst).
//   - first sound: a chat event sent by the helper -> the page's audio element playing, one
//     message at a time (N of them); the peer is the helper answering tts.google alone
//     (the command's round trip measured in the page).
import { startFakeHelper, toneWav } from '../../tests/browser/lib/fake_helper.mjs';
import { serveUi } from '../../tests/browser/ui_support.mjs';
import { launchBrowser, stopAll } from '../../tests/browser/lib/harness.mjs';
import { LIVE_CSP, openLive } from '../../tests/browser/lib/live_page.mjs';
import { busyPerSecond } from '../live-pages/open.mjs';

const RATE = Number(process.env.RATE || 100);
const SECONDS = Number(process.env.BURST_SECONDS || 60);
const N = Number(process.env.FIRST_SOUND_RUNS || 20);
const CSP = LIVE_CSP.replace("connect-src 'self'", "connect-src 'self' http://127.0.0.1:*")
  .replace("media-src 'self' data: blob:", "media-src 'self' data: blob: http://127.0.0.1:*");

const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * (s.length - 1) + 0.5))]; };
const ms = (x) => x.toFixed(1) + ' ms';

async function openTts(env, helper, read = true) {
  const { page, context } = await openLive(env.browser, env.srv, { helper });
  await page.waitForFunction(() => window.TVXLive.authed && window.TVXLive._.st.presetsLoaded && window.TVXLive._.activeData());
  await page.evaluate((on) => { window.TVXLive._.edit((d) => { d.tts.enabled = on; }); go('tts'); }, read);
  await page.waitForSelector('.tvxl-ttscard');
  return { page, context };
}

async function burstRun(env, helper, withChat, read = true, rate = RATE) {
  const { page, context } = await openTts(env, helper, read);
  await page.evaluate(() => {
    window.__long = [];
    window.__maxWait = 0;
    new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__long.push(e.duration); }).observe({ type: 'longtask' });
    const R = window.TVXLive._.voice.reader;
    setInterval(() => { window.__maxWait = Math.max(window.__maxWait, R.waiting.length + (R.next ? 1 : 0)); }, 100);
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const task = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  let sent = 0;
  const pump = withChat ? setInterval(() => {
    for (let i = 0; i < rate / 10; i++) {
      helper.emit('tiktok', { type: 'chat', data: { uniqueId: 'viewer' + (sent % 500), nickname: 'Viewer ' + sent, comment: 'ข้อความที่ ' + sent + ' สนุกมาก 😂😂 [smile]', teamMemberLevel: 1 } });
      sent++;
    }
  }, rate >= 10 ? 100 : 1000 / rate) : null;
  const { perSecond, elapsed } = await busyPerSecond(task, SECONDS);
  if (pump) clearInterval(pump);
  const r = await page.evaluate(() => ({ long: window.__long, maxWait: window.__maxWait, dropped: window.TVXLive._.voice.reader.dropped }));
  await page.evaluate(() => window.TVXLive._.voice.clear());
  await context.close();
  return { perSecond, sent, rate: sent / elapsed, ...r };
}

async function firstSoundRun(env, helper) {
  const { page, context } = await openTts(env, helper);
  await page.evaluate(() => {
    window.__playing = [];
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      this.addEventListener('playing', () => window.__playing.push(Date.now()), { once: true });
      return play.call(this);
    };
  });
  const toSound = [];
  for (let i = 0; i < N; i++) {
    const at = Date.now();
    helper.emit('tiktok', { type: 'chat', data: { uniqueId: 'v', comment: 'ทดสอบเสียงครั้งที่ ' + i } });
    await page.waitForFunction((k) => window.__playing.length === k, i + 1, { polling: 5 });
    toSound.push((await page.evaluate((k) => window.__playing[k], i)) - at);
    await page.waitForFunction(() => !window.TVXLive._.voice.speaking());
  }
  const roundTrip = [];
  for (let i = 0; i < N; i++) {
    roundTrip.push(await page.evaluate(async () => {
      const t = performance.now();
      await window.TVXLive._.request('tts.google', { text: 'ทดสอบ', lang: 'th' });
      return performance.now() - t;
    }));
  }
  await context.close();
  return { toSound, roundTrip };
}

async function main() {
  const srv = await serveUi({}, { csp: CSP });
  const browser = await launchBrowser();
  const env = { srv, browser };
  const long = toneWav({ seconds: 1.5 }).toString('base64');
  const short = toneWav({ seconds: 0.3 }).toString('base64');
  let audio = long;
  const helper = await startFakeHelper({ token: 'bench', answers: { 'tts.google': () => ({ ok: true, data: { audioBase64: audio } }) } });
  try {
    const idle = await burstRun(env, helper, false);
    const burst = await burstRun(env, helper, true);
    const unread = await burstRun(env, helper, true, false);
    const steady = await burstRun(env, helper, true, true, 1);
    const show = (r) => `busy per second median ${ms(pct(r.perSecond, 0.5))}, p90 ${ms(pct(r.perSecond, 0.9))}, max ${ms(Math.max(...r.perSecond))}; `
      + `long tasks ${r.long.length} (longest ${r.long.length ? ms(Math.max(...r.long)) : '-'})`;
    console.log(`chat burst: ${burst.sent} messages in ${SECONDS} s (${burst.rate.toFixed(0)}/s), reader on, 1.5 s per text: ${show(burst)}; `
      + `most texts waiting ${burst.maxWait}, refused at the cap ${burst.dropped}`);
    console.log(`peer, same page without chat: ${show(idle)}`);
    console.log(`peer, the same burst with the reader off (${unread.sent} messages): ${show(unread)}`);
    console.log(`peer, 1 message per second with the reader on (speaking all the time, nothing refused): ${show(steady)}`);
    audio = short;
    const f = await firstSoundRun(env, helper);
    console.log(`chat event -> first sound (fake helper, 0.3 s WAV): median ${ms(pct(f.toSound, 0.5))}, p90 ${ms(pct(f.toSound, 0.9))}, max ${ms(Math.max(...f.toSound))} (n=${N})`);
    console.log(`peer, tts.google round trip alone: median ${ms(pct(f.roundTrip, 0.5))}, p90 ${ms(pct(f.roundTrip, 0.9))}`);
  } finally {
    await helper.close();
    await stopAll();
    await srv.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
