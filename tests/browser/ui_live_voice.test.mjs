// The TTS & sound page in Chromium against a fake helper (real WebSocket, real WAV speech, its
// media and proxy endpoints): tables for the pure parts (emoji names, reading rules, templates,
// the announcer queue, engine order and circuit breaker, playable addresses, trim arithmetic);
// the chat reader speaking helper audio; an engine falling back and resting on a frozen clock;
// gift alerts (streak steps, repeat limit); Sound Pad by click and by system-wide shortcut;
// the search's rate refusal; the trimmer's range. Screenshots of the four tabs.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { serveUi } from './ui_support.mjs';
import { launchBrowser, stopAll, screenshotDir } from './lib/harness.mjs';
import { startFakeHelper, toneWav } from './lib/fake_helper.mjs';
import { LIVE_CSP, openLive, waitIn } from './lib/live_page.mjs';
import { recordPlays, playedRms, trimToMiddleHalf } from './lib/voice_page.mjs';

// The shells let pages play and fetch media from the helper on loopback.
const CSP = LIVE_CSP.replace("connect-src 'self'", "connect-src 'self' http://127.0.0.1:*")
  .replace("media-src 'self' data: blob:", "media-src 'self' data: blob: http://127.0.0.1:*");
const ui = {};
before(async () => { ui.srv = await serveUi({}, { csp: CSP }); ui.browser = await launchBrowser(); });
after(async () => { await stopAll(); await ui.srv.close(); });
const helpers = [];
after(async () => { for (const h of helpers) await h.close(); });
async function helper(opts) { const h = await startFakeHelper(opts); helpers.push(h); return h; }
const shot = (page, name) => page.screenshot({ path: path.join(screenshotDir(), name) });

async function open(h, o = {}) {
  const r = await openLive(ui.browser, ui.srv, { helper: h, ...o });
  await r.page.evaluate(recordPlays);
  await waitIn(r.page, () => window.TVXLive.authed && window.TVXLive._.st.presetsLoaded && window.TVXLive._.activeData());
  return r;
}
const edit = (page, fn) => page.evaluate((src) => { window.TVXLive._.edit(new Function('d', src)); }, fn);

describe('pure parts', () => {
  test('tables', async () => {
    const h = await helper();
    const { page, errors } = await open(h);
    const out = await page.evaluate(() => {
      const M = window.TVXLive._;
      const V = M.voice;
      const S = M.sound;
      const E = window.TVXLiveEmoji.convertEmojisForTts;
      const r = {};
      r.emoji = [
        ['[laughwithtears][laughwithtears] 555', true], ['[abc]', true], ['[abc]', false], ['😂😂😂', true], ['😂 a 😂', true],
        ['😀😃😄😁😆😅🤣😂', true], ['👍🏽', true], ['❤️‍🔥', true], ['👍‍🦰', true], ['🖕 ok', true], ['😂 hi 🇹🇭', false], ['', true],
        ['[Smile] [smile] [cry]x[cry]', true],
      ].map(([s, on]) => E(s, on));
      r.counts = [Object.keys(window.TVXLiveEmoji.UNICODE_EMOJI_TH).length, Object.keys(window.TVXLiveEmoji.TIKTOK_EMOJI_TH).length];
      r.spoken = ['😂😂', '<b>&amp;</b>\u0007', 'x'.repeat(400)].map((s) => V.spokenText(s, false).length > 0 ? V.spokenText(s, false).slice(0, 20) : '');
      const tts = (o) => Object.assign({ whitelist: [], blacklist: [], requireMod: false, minLevel: 0, bannedWords: ['Bad'] }, o);
      const ev = (o) => Object.assign({ uniqueId: 'Anna', comment: 'hello', isModerator: false, teamMemberLevel: 0 }, o);
      r.read = [
        [ev(), tts()], [ev({ comment: 'so BAD' }), tts()], [ev(), tts({ blacklist: ['@@anna'] })],
        [ev(), tts({ whitelist: ['anna'], blacklist: ['ANNA'] })], [ev({ isModerator: true }), tts({ whitelist: ['bob'] })],
        [ev(), tts({ whitelist: ['@Anna'], requireMod: true, minLevel: 9 })], [ev(), tts({ requireMod: true })],
        [ev({ isModerator: true, teamMemberLevel: '4.9' }), tts({ requireMod: true, minLevel: 4 })], [ev({ teamMemberLevel: 3 }), tts({ minLevel: 4 })],
        [ev(), tts({ bannedWords: ['', '  '] })],
      ].map(([e, t]) => V.shouldRead(e, t));
      r.tpl = [V.fillTemplate('{nickname}:{comment}{nope}{gift}', { nickname: 'A', comment: 'c' }), V.fillTemplate('x'.repeat(250), {}).length];
      const sai = V.normSai({ enabled: true, gift: 'bad', chat: { maxLen: 11 }, giftNames: { 7: 'ดอกไม้' } });
      const cat = [{ id: '1', name: 'Rose', name_th: '' }, { id: '2', name: 'Crown', name_th: 'มงกุฎทอง' }];
      r.sai = [
        sai.gift.text, sai.follow.on,
        V.saiSentence('gift', { giftId: 7, giftName: 'Rose', count: '2.7', cost: 5, nickname: ' Ann ' }, sai, null, cat),
        V.saiSentence('gift', { giftId: 1, count: 0, cost: 1, uniqueId: 'u1' }, sai, null, cat),
        V.saiSentence('gift', { giftId: 2, count: 1, cost: 1 }, sai, null, cat),
        V.saiSentence('gift', { giftId: 9, giftName: 'Odd Thing', count: 1, cost: 1 }, sai, null, cat),
        V.saiSentence('gift', { giftId: 9, count: 1, cost: 1 }, sai, null, []),
        V.saiSentence('gift', { giftId: 9, count: 1, cost: 1 }, V.normSai({ enabled: true, gift: { minCoins: 5 } }), null, []),
        V.saiSentence('chat', { nickname: 'B', comment: '  hello there everyone  ' }, sai, { bannedWords: [] }, cat),
        V.saiSentence('chat', { nickname: 'B', comment: 'fuck' }, sai, {}, cat),
        V.saiSentence('chat', { nickname: 'B', comment: '   ' }, sai, {}, cat),
        V.saiSentence('share', { uniqueId: 'u' }, sai, null, cat),
        V.saiSentence('follow', {}, sai, null, cat),
      ];
      const q = (kinds, add, giftFirst, max) => {
        const list = kinds.map((k, i) => ({ kind: k, seq: i }));
        const dropped = V.saiInsert(list, { kind: add, seq: 99 }, giftFirst, max);
        return [list.map((x) => x.kind[0] + x.seq).join(' '), dropped.map((x) => x.kind[0] + x.seq).join(' ')];
      };
      r.queue = [
        q(['gift', 'gift', 'chat', 'follow', 'chat'], 'gift', true, 5),
        q(['gift', 'gift', 'gift', 'gift', 'gift'], 'gift', true, 5),
        q(['follow', 'share', 'gift', 'gift', 'gift'], 'follow', false, 5),
        q(['chat'], 'gift', true, 'x'),
      ];
      r.voices = ['google', 'female', 'male', 'bogus'].map((v) => V.resolveVoice(v).engines.join(','));
      r.random = [V.resolveVoice('random', () => 0.2).gender, V.resolveVoice('random', () => 0.7).gender];
      r.edge = V.edgeArgs('t', 'male', { rate: 1.5, pitch: 0.5, volume: 40 });
      const hl = V.newHealth();
      const steps = [];
      for (const [what, at] of [['fail', 0], ['fail', 1], ['rest?', 2], ['fail', 2], ['rest?', 3], ['rest?', 60001], ['rest?', 60002], ['fail', 60003], ['ok', 60004], ['fail', 60005], ['fail', 60006], ['rest?', 60007]]) {
        if (what === 'fail') V.engineFailed(hl, 'edge', at);
        else if (what === 'ok') V.engineOk(hl, 'edge');
        else steps.push(V.resting(hl, 'edge', at));
      }
      r.breaker = steps;
      r.gender = ['Microsoft Premwadee', 'Google male', 'Some Female voice', 'Kanya', 'Daniel', 'Robot'].map(V.voiceGender);
      r.machine = [
        V.pickMachineVoice([{ name: 'Alex', lang: 'en-US' }, { name: 'Narisa', lang: 'th_TH' }], 'female', 'สวัสดี'),
        V.pickMachineVoice([{ name: 'Alex', lang: 'en-US' }, { name: 'Narisa', lang: 'th_TH' }], 'male', 'hello'),
        V.pickMachineVoice([{ name: 'Alex', lang: 'en-US' }], 'male', 'สวัสดี'),
      ].map((v) => (v ? v.name : null));
      r.type = [[0x52, 0x49, 0x46, 0x46], [0x49, 0x44, 0x33, 4], [0xff, 0xfb, 0, 0], [0x3c, 0x68, 0x74, 0x6d], [0x4f]].map((b) => V.audioType(new Uint8Array(b)));
      r.url = [
        S.playableUrl({ sourceType: 'local', soundUrl: '/d/a b#.wav' }, 'http://m/media', 'http://m/proxy'),
        S.playableUrl({ sourceType: 'api', soundUrl: 'https://x.org/s?a=1&b' }, 'http://m/media', 'http://m/proxy'),
        S.playableUrl({ sourceType: 'api', soundUrl: 'file:///etc/passwd' }, 'http://m/media', 'http://m/proxy'),
        S.playableUrl({ sourceType: 'local', soundUrl: '/d/a.wav' }, '', 'http://m/proxy'),
        S.withFragment('u', S.trimOf({ trimStart: null, trimEnd: 1.5 })),
        S.trimOf({ trimStart: 2, trimEnd: 1 }),
      ];
      r.counts2 = [S.giftCount({ giftType: 1, repeatCount: 9 }), S.giftCount({ giftType: 2, repeatCount: 10 }), S.giftCount({}), S.limitOf({ limit: 0 }), S.limitOf({ limit: 3 })];
      const T = S.trim;
      const data = new Float32Array(6000).map((_, i) => (i < 3000 ? 0.25 : -0.5) * Math.sin(i));
      const pk = T.peaks(data, 6);
      r.peaks = [Math.max(...pk), pk[0] < 0.6, T.peaks(new Float32Array(0), 3)];
      r.init = [
        T.initial({ sourceType: 'local', trimStart: 1, trimEnd: 1.05 }, 4, false), T.initial({ sourceType: 'local' }, 30, true),
        T.initial({ sourceType: 'api', trimStart: 2, trimEnd: 9 }, 5, false), T.initial({ sourceType: 'api' }, 5, true),
      ];
      const sel = { start: 1, end: 3 };
      r.drag = [
        T.grab(sel, 1.02, 0.1), T.grab(sel, 2.95, 0.1), T.grab(sel, 2, 0.1), T.grab(sel, 0.2, 0.1), T.grab(sel, 4, 0.1), T.grab({ start: 1, end: 3 }, 2, 5),
        T.drag(sel, 'move', 9, 4, 0.5), T.drag(sel, 'start', 2.95, 4, 0), T.drag(sel, 'end', -1, 4, 0), T.drag({ start: 0, end: 0.1 }, 'end', 0, 0.1, 0),
      ];
      r.saved = [T.saved({ start: 0.005, end: 3.995 }, 4, {}), T.saved({ start: 0.123, end: 2.0049 }, 4, {}), T.saved(null, 0, { trimStart: 1, trimEnd: 2 })];
      return r;
    });
    assert.deepEqual(out.emoji, ['ขำน้ำตาไหล 555', 'abc', '[abc]', 'ขำน้ำตาไหล', 'ขำน้ำตาไหล a ขำน้ำตาไหล',
      'หน้ายิ้ม ยิ้มกว้าง ยิ้มตาหยี ยิ้มแฉ่ง หัวเราะ ยิ้มเหงื่อตก', 'ยกนิ้วโป้ง', 'หัวใจลุกเป็นไฟ', 'ยกนิ้วโป้ง', 'ok', 'hi', '',
      'ยิ้ม ร้องไห้ x ร้องไห้']);
    assert.deepEqual(out.counts, [443, 50]);
    assert.deepEqual(out.spoken, ['', '<b>&amp;</b>', 'xxxxxxxxxxxxxxxxxxxx']);
    assert.deepEqual(out.read, [true, false, false, false, false, true, false, true, false, true]);
    assert.deepEqual(out.tpl, ['A:c{nope}', 200]);
    assert.deepEqual(out.sai, ['คุณ {nickname} ส่ง {gift} จำนวน {count} ชิ้น', true,
      'คุณ Ann ส่ง ดอกไม้ จำนวน 2 ชิ้น', 'คุณ u1 ส่ง กุหลาบ จำนวน 1 ชิ้น', 'คุณ ผู้ชม ส่ง มงกุฎทอง จำนวน 1 ชิ้น',
      'คุณ ผู้ชม ส่ง Odd Thing จำนวน 1 ชิ้น', 'คุณ ผู้ชม ส่ง ของขวัญ จำนวน 1 ชิ้น', '',
      'คุณ B พูดว่า hello there', '', '', '', 'คุณ ผู้ชม กดติดตาม']);
    assert.deepEqual(out.queue, [
      ['g0 g1 g99 f3 c4', 'c2'], ['g0 g1 g2 g3 g4', 'g99'], ['s1 g2 g3 g4 f99', 'f0'], ['g99 c0', ''],
    ]);
    assert.deepEqual(out.voices, ['google,edge,offline,local', 'edge,google,offline,local', 'edge,offline,local,google', 'google,edge,offline,local']);
    assert.deepEqual(out.random, ['female', 'male']);
    assert.deepEqual(out.edge, { text: 't', voice: 'th-TH-NiwatNeural', rate: 50, pitch: -25, volume: -60 });
    assert.deepEqual(out.breaker, [false, true, true, false, false]);
    assert.deepEqual(out.gender, ['female', 'male', 'female', 'female', 'male', null]);
    assert.deepEqual(out.machine, ['Narisa', 'Alex', null]);
    assert.deepEqual(out.type, ['audio/wav', 'audio/mpeg', 'audio/mpeg', null, null]);
    assert.deepEqual(out.url, ['http://m/media?p=%2Fd%2Fa%20b%23.wav', 'http://m/proxy?u=https%3A%2F%2Fx.org%2Fs%3Fa%3D1%26b', null, null, 'u#t=0.000,1.500', null]);
    assert.deepEqual(out.counts2, [1, 10, 1, 100, 3]);
    assert.deepEqual(out.peaks, [1, true, [0, 0, 0]]);
    assert.deepEqual(out.init, [{ start: 1, end: 1.2 }, { start: 0, end: 10 }, { start: 2, end: 5 }, { start: 0, end: 5 }]);
    assert.deepEqual(out.drag, ['start', 'end', 'move', 'jump-start', 'jump-end', 'start',
      { start: 2, end: 4 }, { start: 2.8, end: 3 }, { start: 1, end: 1.2 }, { start: 0, end: 0.1 }]);
    assert.deepEqual(out.saved, [{ trimStart: null, trimEnd: null }, { trimStart: 0.12, trimEnd: 2 }, { trimStart: 1, trimEnd: 2 }]);
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

describe('voices', () => {
  test('a chat message is read aloud with helper audio; markup stays text', async () => {
    const h = await helper();
    const { page, errors } = await open(h);
    await edit(page, 'd.tts.enabled = true; d.tts.voiceType = "google";');
    h.emit('tiktok', { type: 'chat', uniqueId: 'viewer1', nickname: '<img src=x onerror=alert(1)>', comment: 'สวัสดี [smile] 😂😂', isModerator: false });
    const cmd = await h.waitCmd('tts.google');
    assert.deepEqual(cmd.args, { text: 'สวัสดี ยิ้ม ขำน้ำตาไหล', lang: 'th' });
    await waitIn(page, () => window.__plays.length === 1 && window.__plays[0].playing && window.__plays[0].bytes);
    const rms = await playedRms(page, 0);
    assert.ok(rms > 0.05, 'decoded speech is not silent (rms ' + rms + ')');
    assert.ok((await page.evaluate(() => window.__plays[0].src)).startsWith('blob:'));
    await waitIn(page, () => window.__ended === 1 && !window.TVXLive._.voice.speaking());
    // Smart AI reading chat takes it over: the reader stays silent, the announcer speaks.
    await page.evaluate(() => { const M = window.TVXLive._; M.st.settings.smartAi = { enabled: true }; });
    h.emit('tiktok', { type: 'chat', data: { uniqueId: 'viewer2', nickname: 'Bo', comment: 'hi there' } });  // the helper's form
    await h.waitCmd('tts.google', 2);
    assert.equal(h.cmds.filter((c) => c.cmd === 'tts.google')[1].args.text, 'คุณ Bo พูดว่า hi there');
    await waitIn(page, () => window.__ended === 2);
    assert.equal(h.count('tts.google'), 2);
    assert.equal(await page.evaluate(() => document.querySelector('img[src=x]')), null);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('a failing engine falls back to the next and rests a minute (frozen clock)', async () => {
    let edgeUp = false;
    const h = await helper({ answers: { 'tts.edge': () => (edgeUp ? { ok: true, data: { audioBase64: toneWav().toString('base64') } } : { ok: false, error: 'down' }) } });
    const { page, errors } = await open(h, { clock: true });
    const prep = () => page.evaluate(async () => {
      const p = await window.TVXLive._.voice.prepareTTS('สวัสดี', { enabled: true, voiceType: 'female', volume: 100, rate: 1, pitch: 1 });
      if (p) p.stop();
      return !!p;
    });
    const order = () => h.cmds.filter((c) => c.cmd.startsWith('tts.')).map((c) => c.cmd.slice(4)).join(' ');
    for (let i = 0; i < 4; i++) assert.equal(await prep(), true);
    assert.equal(order(), 'edge google edge google edge google google');
    await page.evaluate(() => window.__clock.advance(59_000));
    await prep();
    assert.equal(order(), 'edge google edge google edge google google google');
    await page.evaluate(() => window.__clock.advance(1_001));
    edgeUp = true;
    await prep();
    assert.equal(order(), 'edge google edge google edge google google google edge');
    assert.deepEqual(await page.evaluate(() => window.TVXLive._.voice.health.edge), { fails: 0, restUntil: 0 });
    // Every online engine down: the helper's offline voice still speaks.
    edgeUp = false;
    await page.evaluate(() => { const V = window.TVXLive._.voice; V.health.google.restUntil = window.__clock.now + 60_000; });
    await prep();
    assert.equal(order().split(' ').slice(-2).join(' '), 'edge local');
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('speech speed: Google audio plays at the rule\'s rate; the offline voice is asked with gender, rate and pitch', async () => {
    const h = await helper({ answers: { 'tts.edge': () => ({ ok: false, error: 'down' }) } });
    const { page, errors } = await open(h);
    const speak = (rule) => page.evaluate(async (s) => {
      const p = await window.TVXLive._.voice.prepareTTS('สวัสดี', Object.assign({ enabled: true, volume: 100, pitch: 1 }, s));
      p.play();
    }, rule);
    const played = async (n) => {
      await waitIn(page, (k) => window.__plays.length === k && window.__plays[k - 1].playing, n);
      return page.evaluate((k) => { const el = window.__plays[k - 1].el; return [el.playbackRate, el.preservesPitch]; }, n);
    };
    // [rule, engine asked, its arguments, playback rate seen once playing]
    const cases = [
      [{ voiceType: 'google', rate: 1.5 }, 'tts.google', { text: 'สวัสดี', lang: 'th' }, 1.5],
      [{ voiceType: 'google', rate: 9 }, 'tts.google', { text: 'สวัสดี', lang: 'th' }, 2],
      [{ voiceType: 'male', rate: 1.3, pitch: 0.8 }, 'tts.local', { text: 'สวัสดี', lang: 'th', gender: 'male', rate: 1.3, pitch: 0.8 }, 1],
      [{ voiceType: 'female', rate: 0.7 }, 'tts.google', { text: 'สวัสดี', lang: 'th' }, 0.7],
    ];
    let n = 0;
    for (const [rule, cmd, args, rate] of cases) {
      const before = h.count(cmd);
      await speak(rule);
      const sent = await h.waitCmd(cmd, before + 1);
      assert.deepEqual(sent.args, args, JSON.stringify(rule));
      assert.deepEqual(await played(++n), [rate, true], JSON.stringify(rule));
      await waitIn(page, (k) => window.__ended === k, n);
    }
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('clear during a long message stops it at once and drops the queue', async () => {
    const h = await helper({ answers: { 'tts.google': () => ({ ok: true, data: { audioBase64: toneWav({ seconds: 20 }).toString('base64') } }) } });
    const { page, errors } = await open(h);
    await edit(page, 'd.tts.enabled = true;');
    for (const c of ['one', 'two', 'three']) h.emit('tiktok', { type: 'chat', uniqueId: 'v', comment: c });
    await waitIn(page, () => window.__plays.length === 1 && window.__plays[0].playing);
    await page.evaluate(() => window.TVXLive._.emit('voice-clear'));
    await waitIn(page, () => !window.TVXLive._.voice.speaking() && !window.TVXLive._.voice.reader.running);
    assert.equal(await page.evaluate(() => window.__plays.length), 1);
    assert.equal(await page.evaluate(() => window.TVXLive._.voice.waitingCount()), 0);
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

describe('sounds', () => {
  const SOUND = { id: 'a1', giftId: '5655', sourceType: 'api', soundUrl: 'https://audio.example/ding.wav', soundName: 'ding', volume: 80, limit: 3, trimStart: null, trimEnd: null };

  test('a streak gift plays once per step; a x10 gift with limit 3 plays three times in a row', async () => {
    const h = await helper();
    const { page, errors } = await open(h);
    await edit(page, `d.sounds = [${JSON.stringify(SOUND)}];`);
    h.emit('tiktok', { type: 'gift', giftId: 5655, giftType: 2, repeatCount: 10 });
    await waitIn(page, () => window.__ended === 3);
    assert.equal(await page.evaluate(() => window.__plays.length), 3);
    const srcs = await page.evaluate(() => window.__plays.map((p) => p.src));
    assert.ok(srcs.every((s) => s === `http://127.0.0.1:${h.port}/proxy?u=https%3A%2F%2Faudio.example%2Fding.wav`), srcs.join());
    for (let i = 0; i < 2; i++) {
      h.emit('tiktok', { type: 'gift', giftId: '5655', giftType: 1, repeatCount: 7 });
      await waitIn(page, (n) => window.__ended === n, 4 + i);
    }
    assert.equal(await page.evaluate(() => window.__plays.length), 5);
    h.emit('tiktok', { type: 'gift', giftId: 6064, giftType: 1, repeatCount: 1 });
    h.emit('tiktok', { type: 'follow', uniqueId: 'x' });
    assert.equal(await page.evaluate(() => window.__plays.length), 5);
    // Cut-off on: a second gift's alert cuts the first at once, its repeats included; off: both play out.
    const other = { ...SOUND, id: 'a2', giftId: '6064', soundUrl: 'https://audio.example/other.wav' };
    for (const [cutoff, plays] of [[true, 4], [false, 6]]) {
      await edit(page, `d.soundCutoff = ${cutoff}; d.sounds = [${JSON.stringify(SOUND)}, ${JSON.stringify(other)}];`);
      await page.evaluate(() => { window.__plays = []; window.__ended = 0; });
      await page.evaluate(() => {
        const M = window.TVXLive._;
        M.emit('tiktok', { type: 'gift', giftId: 5655, giftType: 2, repeatCount: 10 });
        M.emit('tiktok', { type: 'gift', giftId: 6064, giftType: 2, repeatCount: 10 });
      });
      // A play follows the previous one in the same task, so "all paused" means both runs are over.
      await waitIn(page, (n) => window.__plays.length >= n && window.__plays.every((p) => p.el.paused), plays);
      assert.equal(await page.evaluate(() => window.__plays.length), plays, 'cut-off ' + cutoff);
    }
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('Sound Pad: a click and a system-wide shortcut play; a taken shortcut marks the pad; a trim ends it', async () => {
    const h = await helper();
    h.audioFor = (kind, target) => toneWav({ seconds: /long/.test(target) ? 3 : 0.3 });
    const { page, errors } = await open(h);
    await page.evaluate(() => window.__TVX_HOST__.shortcuts.hold('Ctrl+KeyT'));
    await edit(page, `d.soundPad.pads = [
      { id: 'p1', name: 'Horn', hotkey: 'Ctrl+Alt+KeyH', sourceType: 'local', soundUrl: '/data/sounds/horn.wav', volume: 100, trimStart: null, trimEnd: null },
      { id: 'p2', name: 'Taken', hotkey: 'Ctrl+KeyT', sourceType: 'local', soundUrl: '/data/sounds/t.wav', volume: 100, trimStart: null, trimEnd: null },
      { id: 'p3', name: 'Cut', hotkey: '', sourceType: 'api', soundUrl: 'https://audio.example/long.wav', volume: 100, trimStart: 0.2, trimEnd: 0.5 }];`);
    await page.evaluate(() => { window.TVXLive._.registerHotkeys(); window.TVXLive.ttsTab('pad'); go('tts'); });
    await page.waitForSelector('.tvxl-pad[data-id=p2].hkfail');
    await page.click('.tvxl-pad[data-id=p1]');
    await waitIn(page, () => window.__plays.length === 1 && window.__plays[0].playing);
    assert.equal(await page.evaluate(() => window.__plays[0].src), `http://127.0.0.1:${h.port}/media?p=%2Fdata%2Fsounds%2Fhorn.wav`);
    await waitIn(page, () => window.__ended === 1 && !document.querySelector('.tvxl-pad.playing'));
    assert.equal(await page.evaluate(() => window.__TVX_HOST__.shortcuts.press('Ctrl+Alt+KeyH')), true);
    await waitIn(page, () => window.__plays.length === 2 && window.__ended === 2);
    await page.click('.tvxl-pad[data-id=p2]');
    await waitIn(page, () => window.__plays.length === 3);
    // A trimmed pad ends at its range's end, whatever the media fragment does.
    await page.click('.tvxl-pad[data-id=p3]');
    await waitIn(page, () => window.__plays.length === 4 && window.__plays[3].playing);
    assert.match(await page.evaluate(() => window.__plays[3].src), /#t=0\.200,0\.500$/);
    await waitIn(page, () => window.__plays[3].el.paused && !document.querySelector('.tvxl-pad.playing'));
    const pos = await page.evaluate(() => window.__plays[3].el.currentTime);
    assert.ok(pos >= 0.4 && pos < 1, 'stopped at ' + pos);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('the search refuses with the rate text; a result is proxied and trimmed to a range', async () => {
    let rate = true;
    const found = { ok: true, data: { ok: true, results: [{ name: 'Applause', creator: 'someone', source: 'freesound', duration: 3, sound: 'https://audio.example/applause.wav' }, { name: 'no address' }] } };
    const h = await helper({ answers: { 'sounds.search': () => (rate ? { ok: true, data: { ok: false, error: 'rate' } } : found) } });
    h.audioFor = () => toneWav({ seconds: 2 });
    const { page, errors } = await open(h);
    await page.evaluate(() => { window.TVXLive.ttsTab('pad'); go('tts'); });
    await page.click('.tvxl-pad-add');
    await page.click('.tvxl-sound-editor .tvxl-seg button[data-v=api]');
    await page.fill('.tvxl-sound-editor .tvxl-src input', 'bell');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.tvxl-results .tvxl-error');
    assert.equal(await page.textContent('.tvxl-results .tvxl-error'), 'ค้นหาถี่เกินไป รอสักครู่แล้วลองใหม่');
    rate = false;
    await page.keyboard.press('Enter');
    await page.waitForSelector('.tvxl-result');
    await page.click('.tvxl-result >> nth=0');
    await page.waitForSelector('.tvxl-wave-lane:not([hidden])');
    assert.equal(await page.textContent('.tvxl-wave-t'), '0.0 – 2.0s (2.0s / 2.0s)');
    assert.ok(h.http.some((r) => r.kind === 'proxy' && r.target === 'https://audio.example/applause.wav'));
    await trimToMiddleHalf(page);
    assert.equal(await page.textContent('.tvxl-wave-t'), '0.5 – 1.5s (1.0s / 2.0s)');
    await shot(page, 'live-tts-editor.png');
    await page.click('.tvxl-sound-editor .tvxl-btn-primary:has-text("บันทึก")');
    const pads = await page.evaluate(() => window.TVXLive._.activeData().soundPad.pads);
    assert.equal(pads.length, 1);
    assert.deepEqual({ ...pads[0], id: 'x' }, { id: 'x', name: 'Applause', hotkey: '', sourceType: 'api', soundUrl: 'https://audio.example/applause.wav', soundName: 'Applause', volume: 100, trimStart: 0.5, trimEnd: 1.5 });
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('a 25 MB local file is refused before anything reaches the helper', async () => {
    const h = await helper();
    const { page } = await open(h);
    const r = await page.evaluate(async () => {
      let toast = null;
      window.TVX.toast = (m) => { toast = m; };
      const big = new File([new Uint8Array(25 * 1024 * 1024)], 'big.wav', { type: 'audio/wav' });
      const ok = await window.TVXLive._.sound.saveLocalFile(big, null, () => {});
      return { ok, toast };
    });
    assert.deepEqual(r, { ok: false, toast: 'ไฟล์เสียงใหญ่เกินไป (สูงสุด 20 MB)' });
    assert.equal(h.count('file.saveSound'), 0);
    await page.context().close();
  });
});

describe('page', () => {
  test('the four tabs', async () => {
    const h = await helper();
    const { page, errors } = await open(h);
    await edit(page, `d.tts.enabled = true; d.sounds = ${JSON.stringify(SOUND_ROWS)};
      d.soundPad.pads = [{ id: 'p1', name: 'Applause', hotkey: 'Ctrl+Alt+KeyA', sourceType: 'local', soundUrl: '/x/a.wav' }, { id: 'p2', name: 'Drum', hotkey: '', sourceType: 'api', soundUrl: 'https://a.example/d.wav', trimStart: 0.5, trimEnd: 2 }];`);
    await page.evaluate(() => { const M = window.TVXLive._; M.st.settings.smartAi = { enabled: true, giftNames: { 5655: 'ดอกกุหลาบ' } }; M.st.settings.voiceSkipKey = 'KeyS'; go('tts'); });
    for (const [tab, check] of [['tts', '.tvxl-ttscard'], ['sai', '.tvxl-saicard'], ['alert', '.tvxl-alertcard'], ['pad', '.tvxl-padcard']]) {
      await page.click(`.tvxl-tabs button[data-v=${tab}]`);
      await page.waitForSelector(check);
      await shot(page, `live-tts-${tab}.png`);
    }
    assert.equal(await page.evaluate(() => window.TVXLive._.st.settings.ttsTab), 'pad');
    await page.click('.tvxl-tabs button[data-v=tts]');
    assert.match(await page.textContent('.tvxl-voicekeys'), /ระหว่างเปิด TORVEX จะพิมพ์ S ในโปรแกรมอื่นไม่ได้/);
    assert.match(await page.textContent('.tvxl-ttscard'), /Smart AI กำลังอ่านแชทอยู่/);
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

const SOUND_ROWS = [
  { id: 'f1', trigger: 'follow', sourceType: 'local', soundUrl: '/x/follow.wav', soundName: 'follow.wav', volume: 70, trimStart: 0.2, trimEnd: 1.25 },
  { id: 'g1', giftId: '5655', sourceType: 'api', soundUrl: 'https://a.example/ding.wav', soundName: 'Ding', volume: 100, limit: 3 },
];
