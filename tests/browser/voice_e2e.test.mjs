// Voice and sound end to end: Chromium on the serve shell, the real tvx-live started by the
// launcher, and the devserver's stand-ins (TikTok push, neural voice, translate speech, audio
// search and files).
//   a pushed chat message is read aloud (the helper's speech, decoded and not silent); the
//   neural voice failing falls back to the next engine and rests a minute (the page's clock);
//   a three-step streak gift plays its alert three times through the helper's proxy; a searched
//   sound is proxied, drawn and trimmed; the 21st search in a minute is refused with its text.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { startDevServer, startLauncher, launchBrowser, stopAll, buildDir } from './lib/harness.mjs';
import { recordPlays, playedRms, trimToMiddleHalf } from './lib/voice_page.mjs';

const BUILD = buildDir();
const NEEDS = ['host/torvex', 'host/tvx-live', 'devserver/torvex-devserver'].map((p) => path.join(BUILD, p));
const missing = NEEDS.filter((f) => !fs.existsSync(f));
if (missing.length && process.env.CI) throw new Error(`not built: ${missing.join(', ')}`);
const skip = missing.length ? `not built: ${missing.map((f) => path.relative(BUILD, f)).join(', ')}` : false;

const STREAMER = { username: 'voicestreamer', password: 'voice-pass-123', tiktok: 'voice.streamer' };
const RATE_TEXT = 'ค้นหาถี่เกินไป รอสักครู่แล้วลองใหม่';
let server;
let page;
after(stopAll);

async function admin(args) {
  const r = await server.admin(args);
  assert.equal(r.code, 0, r.output);
}
const push = (event) => admin(['tiktok-push', '--user', STREAMER.tiktok, '--event', JSON.stringify(event)]);

// The speech stand-ins' admin calls (POST /speech-admin/<verb>, the devserver's admin key).
function speechAdmin(verb, body) {
  const ca = fs.readFileSync(JSON.parse(fs.readFileSync(server.config, 'utf8')).caFile);
  const key = fs.readFileSync(path.join(server.data, 'admin.key'), 'utf8').trim();
  return new Promise((resolve, reject) => {
    const req = https.request(`${server.origin}/speech-admin/${verb}`, {
      method: body ? 'POST' : 'GET', ca, headers: { 'x-tvx-admin': key, 'content-type': 'application/json' },
    }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${verb}: ${res.statusCode} ${text}`))));
    });
    req.on('error', reject);
    req.end(body ? JSON.stringify(body) : undefined);
  });
}

// Every command the page sends the helper.
function recordCommands() {
  window.__cmds = [];
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    try { const f = JSON.parse(data); if (f.t === 'cmd') window.__cmds.push(f); } catch (_) { /* not JSON */ }
    return send.call(this, data);
  };
}
const waitIn = (fn, arg, timeout = 60_000) => page.waitForFunction(fn, arg, { timeout, polling: 50 });
const commands = (prefix) => page.evaluate((p) => window.__cmds.filter((c) => c.cmd.startsWith(p)).map((c) => c.cmd), prefix);

describe('voice and sound against the real helper', { skip }, () => {
  before(async () => {
    server = await startDevServer();
    await admin(['add-user', '--username', STREAMER.username, '--password', STREAMER.password, '--tiktok', STREAMER.tiktok]);
    await admin(['tiktok-start', '--user', STREAMER.tiktok]);
    const app = await startLauncher({ server });
    const browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    page = await context.newPage();
    await page.addInitScript(recordCommands);
    await page.addInitScript(recordPlays);
    await page.addInitScript(() => localStorage.setItem('tvx.settings', JSON.stringify({ lang: 'th', reduceMotion: true })));
    await page.goto(app.url);
    await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
    await page.fill('input[name=identifier]', STREAMER.username);
    await page.fill('input[name=password]', STREAMER.password);
    await page.click('#authCard button[type=submit]');
    await page.waitForSelector('#app:not([hidden])');
    await page.evaluate(() => go('live'));
    await waitIn(() => window.TVXLive.authed === true && window.TVXLive._.st.presetsLoaded && window.TVXLive._.activeData());
    await waitIn(() => window.TVXLive._.st.status.state === 'connected');
  });

  test('a chat message is read aloud with the helper speech', async () => {
    await page.evaluate(() => window.TVXLive._.edit((d) => { d.tts.enabled = true; d.tts.voiceType = 'google'; }));
    await push({ type: 'chat', user: 'viewer1', comment: 'สวัสดีครับ <b>ทุกคน</b>' });
    await waitIn(() => window.__plays.length === 1 && window.__plays[0].playing && window.__plays[0].bytes);
    assert.deepEqual(await commands('tts.'), ['tts.google']);
    assert.ok((await page.evaluate(() => window.__plays[0].src)).startsWith('blob:'));
    const rms = await playedRms(page, 0);
    assert.ok(rms > 0.02, 'decoded speech is not silent (rms ' + rms + ')');
    assert.equal((await speechAdmin('state')).googleQueries.at(-1), 'สวัสดีครับ <b>ทุกคน</b>');
    await waitIn(() => window.__ended === 1 && !window.TVXLive._.voice.speaking());
  });

  test('the neural voice failing falls back to the next engine and rests a minute', async () => {
    await speechAdmin('mode', { edge: 'fail' });
    // The page's clock, moved on by the test; the helper and the stand-ins run in real time.
    await page.evaluate(() => {
      const M = window.TVXLive._;
      const real = M.time;
      window.__skew = 0;
      M.time = { set: real.set, clear: real.clear, now: () => real.now() + window.__skew };
    });
    const before = (await commands('tts.')).length;
    const speak = () => page.evaluate(async () => {
      const p = await window.TVXLive._.voice.prepareTTS('ทดสอบเสียง', { enabled: true, voiceType: 'female', volume: 100, rate: 1, pitch: 1 });
      if (p) p.stop();
      return !!p;
    });
    const since = async () => (await commands('tts.')).slice(before).map((c) => c.slice(4)).join(' ');
    for (let i = 0; i < 4; i++) assert.equal(await speak(), true);
    assert.equal(await since(), 'edge google edge google edge google google');
    await page.evaluate(() => { window.__skew = 59_000; });
    await speak();
    assert.equal(await since(), 'edge google edge google edge google google google');
    await speechAdmin('mode', { edge: 'ok' });
    await page.evaluate(() => { window.__skew = 60_001; });
    await speak();
    assert.equal(await since(), 'edge google edge google edge google google google edge');
    assert.deepEqual(await page.evaluate(() => window.TVXLive._.voice.health.edge), { fails: 0, restUntil: 0 });
  });

  test('a streak gift plays its alert once per step through the helper proxy', async () => {
    const bell = `${server.origin}/audio-files/bell.mp3`;
    const sound = { id: 's1', giftId: '5655', sourceType: 'api', soundUrl: bell, soundName: 'Bell', volume: 80, limit: 5, trimStart: null, trimEnd: null };
    await page.evaluate((s) => { window.TVXLive._.edit((d) => { d.tts.enabled = false; d.sounds = [s]; }); window.__plays = []; window.__ended = 0; }, sound);
    await push({ type: 'streak', user: 'alice', giftId: 5655, steps: 3 });
    await waitIn(() => window.__plays.length === 3 && window.__plays.every((p) => p.el.paused) && window.__plays[2].playing);
    const srcs = await page.evaluate(() => window.__plays.map((p) => p.src));
    assert.ok(srcs.every((s) => s.startsWith('http://127.0.0.1:') && s.endsWith('/proxy?u=' + encodeURIComponent(bell))), srcs.join());
    assert.equal(await page.evaluate(() => window.__plays.length), 3);
  });

  // A trim deep in a long sound: the page seeks there (the proxy and the media endpoint answer
  // ranges) and stops at the trim's end, for an online sound and for a saved copy of it.
  test('a trimmed sound starts at its trim and stops at its end, online and local', async () => {
    const big = `${server.origin}/audio-files/big.mp3`;
    const ca = fs.readFileSync(JSON.parse(fs.readFileSync(server.config, 'utf8')).caFile);
    const bytes = await new Promise((resolve, reject) => {
      https.get(big, { ca }, (res) => {
        const parts = [];
        res.on('data', (d) => parts.push(d));
        res.on('end', () => resolve(Buffer.concat(parts)));
      }).on('error', reject);
    });
    const saved = await page.evaluate((b64) => window.TVXLive._.request('file.saveSound', { name: 'long tone.mp3', base64: b64 }), bytes.toString('base64'));
    assert.ok(saved.ok, JSON.stringify(saved));
    const pads = [
      { id: 'online', name: 'online', sourceType: 'api', soundUrl: big, soundName: 'big.mp3', volume: 100, trimStart: 600, trimEnd: 603 },
      { id: 'local', name: 'local', sourceType: 'local', soundUrl: saved.data.path, soundName: 'long tone.mp3', volume: 100, trimStart: 600, trimEnd: 603 },
    ];
    for (const pad of pads) {
      await page.evaluate(() => { window.__plays = []; });
      const played = await page.evaluate((p) => new Promise((resolve) => {
        const seen = { start: null, stop: null };
        window.TVXLive._.sound.playPad(p);
        const el = window.__plays.at(-1).el;
        el.addEventListener('playing', () => {
          if (seen.start !== null) return;
          seen.start = el.currentTime;
          if (seen.start < 599) resolve(seen);  // from the beginning: no need to wait for the end
        });
        el.addEventListener('pause', () => { seen.stop = el.currentTime; resolve(seen); });
        el.addEventListener('error', () => resolve({ error: el.error && el.error.message }));
      }), pad);
      assert.ok(played.start >= 599.9 && played.start < 601, `${pad.id}: started at ${JSON.stringify(played)}`);
      assert.ok(played.stop >= 602.5 && played.stop <= 603.2, `${pad.id}: stopped at ${JSON.stringify(played)}`);
    }
  });

  test('a searched sound is proxied and trimmed; the 21st search in a minute is refused', async () => {
    const search = async (q) => {
      await page.fill('.tvxl-sound-editor .tvxl-src input', q);
      await page.keyboard.press('Enter');
    };
    await page.evaluate(() => { window.TVXLive.ttsTab('pad'); go('tts'); });
    await page.click('.tvxl-pad-add');
    await page.click('.tvxl-sound-editor .tvxl-seg button[data-v=api]');
    await search('bell');
    await page.waitForSelector('.tvxl-result');
    await page.click('.tvxl-result >> nth=0');
    await page.waitForSelector('.tvxl-wave-lane:not([hidden])', { timeout: 60_000 });
    const whole = await page.textContent('.tvxl-wave-t');
    const duration = Number(whole.match(/\/ ([\d.]+)s\)/)[1]);
    assert.ok(duration > 0.3, whole);
    await trimToMiddleHalf(page);
    await page.click('.tvxl-sound-editor .tvxl-btn-primary:has-text("บันทึก")');
    const pad = await page.evaluate(() => window.TVXLive._.activeData().soundPad.pads.at(-1));
    assert.equal(pad.soundUrl, `${server.origin}/audio-files/bell.mp3`);
    assert.ok(pad.trimStart > 0 && pad.trimEnd < duration && pad.trimStart < pad.trimEnd, JSON.stringify(pad));

    // 19 more searches fill the minute; the page's next one is refused.
    const answers = await page.evaluate(async () => {
      const out = [];
      for (let i = 0; i < 19; i++) out.push((await window.TVXLive._.request('sounds.search', { q: 'tone ' + i })).data.ok);
      return out;
    });
    assert.deepEqual(answers, Array(19).fill(true));
    await page.click('.tvxl-pad-add');
    await page.click('.tvxl-sound-editor .tvxl-seg button[data-v=api]');
    await search('bell');
    await page.waitForSelector('.tvxl-results .tvxl-error');
    assert.equal(await page.textContent('.tvxl-results .tvxl-error'), RATE_TEXT);
  });
});
