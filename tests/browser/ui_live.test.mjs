// The live module in Chromium against a fake helper (a real WebSocket server) and the mock
// host: the control channel (reconnect delays on a frozen clock, requests, timeouts), helper
// events and bad frames, the live page (log cap and filters, status chip, stream time),
// presets (offline copy, saving, switching, migration, export / import) and the shortcut
// registry on the mock shortcut facility, and the dialogs' first focus. Screenshots of the live
// page and the preset bar.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { screenshotDir } from './lib/harness.mjs';
import { liveSuite, openLive, waitIn, helperPool } from './lib/live_page.mjs';

const ui = liveSuite();
const helper = helperPool();
const shot = (page, name) => page.screenshot({ path: path.join(screenshotDir(), name) });

describe('control channel', () => {
  test('reconnect delays 800, 1360, 2312, 3930, 6681, then 10000; reset after auth', async () => {
    const h = await helper({ token: 'right' });
    const { page, errors } = await openLive(ui.browser, ui.srv, { signedIn: false, clock: true, dev: { ctrlPort: h.port, token: 'wrong' } });
    // A wrong token: the helper closes the socket, the module waits and tries again.
    const delays = [];
    for (let i = 0; i < 7; i++) {
      await waitIn(page, (n) => window.__clock.timers.length === 1 && window.__clock.log.length === n, i + 1);
      delays.push(await page.evaluate(() => { const t = window.__clock.timers[0]; window.__clock.advance(t.ms); return t.ms; }));
    }
    assert.deepEqual(delays, [800, 1360, 2312, 3930, 6681, 10000, 10000]);
    // The right token: accepted, then a drop waits 800 ms again.
    await page.evaluate((port) => { window.TVX_LIVE_DEV.token = 'right'; window.TVX_LIVE_DEV.ctrlPort = port; }, h.port);
    await waitIn(page, () => window.__clock.timers.length === 1);
    await page.evaluate(() => window.__clock.advance(window.__clock.timers[0].ms));
    await waitIn(page, () => window.TVXLive.authed === true);
    await h.waitCmd('config');
    h.drop();
    await waitIn(page, () => !window.TVXLive.authed && window.__clock.timers.some((t) => t.ms === 800));
    // Without a port or token the attempt fails with the helper's last error.
    await page.evaluate(() => { window.TVX_LIVE_DEV = { lastError: 'spawn failed' }; window.__clock.advance(800); });
    await waitIn(page, () => window.TVXLive._.st.helperError === 'spawn failed');
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('requests: none before auth, 30 s timeout, a late answer ignored, a drop fails the waiting ones', async () => {
    const h = await helper({ token: 't', answers: { 'slow.cmd': () => 'silent', 'fine.cmd': () => ({ ok: true, data: { n: 1 } }) } });
    const { page, errors } = await openLive(ui.browser, ui.srv, { signedIn: false, clock: true, dev: { ctrlPort: 1, token: 'x' } });
    // Not authenticated yet: fails at once.
    const early = await page.evaluate(() => window.TVXLive._.request('health').then(() => 'answered', (e) => e.message));
    assert.equal(early, 'ระบบไลฟ์ยังไม่พร้อม');
    await waitIn(page, () => window.__clock.timers.length === 1);
    await page.evaluate((port) => { window.TVX_LIVE_DEV = { ctrlPort: port, token: 't' }; window.__clock.advance(800); }, h.port);
    await waitIn(page, () => window.TVXLive.authed === true);
    await page.evaluate(() => {
      window.__slow = 'waiting';
      window.TVXLive._.request('slow.cmd', { a: 1 }).then(() => { window.__slow = 'answered'; }, (e) => { window.__slow = e.message; });
    });
    const slow = await h.waitCmd('slow.cmd');
    await page.evaluate(() => window.__clock.advance(29_999));
    assert.equal(await page.evaluate(() => window.__slow), 'waiting');
    await page.evaluate(() => window.__clock.advance(1));
    await waitIn(page, () => window.__slow !== 'waiting');
    assert.equal(await page.evaluate(() => window.__slow), 'ระบบไลฟ์ไม่ตอบ');
    // The late answer finds nobody; the next request still gets its own answer.
    h.raw(JSON.stringify({ t: 'res', id: slow.id, ok: true, data: 'late' }));
    const next = await page.evaluate(() => window.TVXLive._.request('fine.cmd').then((r) => r));
    assert.deepEqual(next, { ok: true, data: { n: 1 }, error: '' });
    // `run` shows a refusal's text; a drop fails what is waiting with the lost-connection text.
    const waiting = page.evaluate(() => window.TVXLive._.request('slow.cmd').then(() => 'answered', (e) => e.message));
    await h.waitCmd('slow.cmd', 2);
    h.drop();
    assert.equal(await waiting, 'ขาดการเชื่อมต่อกับระบบไลฟ์');
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('bad frames and snapshot fields of the wrong type are ignored', async () => {
    const h = await helper({ token: 't', snapshot: { status: 5, stats: 'x', logs: 'y', bridge: [], overlayBase: 7, overlayOk: 'no', mission: null } });
    // Local storage that cannot be parsed counts as nothing stored.
    const rawStorage = { 'tvxl.settings': '{bad', 'tvxl.presetsCache': 'nope', 'tvxl.activePreset': '[', 'tvxl.gpBand': '"zzz"' };
    const { page, errors } = await openLive(ui.browser, ui.srv, { signedIn: false, dev: { ctrlPort: h.port, token: 't' }, rawStorage });
    await waitIn(page, () => window.TVXLive.authed === true);
    assert.equal(await page.evaluate(() => window.TVXLive._.st.settings.autoLive), true);
    assert.deepEqual(await page.evaluate(() => [window.TVXLive._.readCache(), window.TVXLive._.st.presets, localStorage.getItem('tvxl.presetsCache')]), [null, [], 'nope']);
    const st = await page.evaluate(() => { const s = window.TVXLive._.st; return { status: s.status.state, stats: s.stats, logs: s.logs.length, overlayOk: s.overlayOk, overlayBase: s.overlayBase, bridge: s.bridge }; });
    assert.deepEqual(st, { status: 'idle', stats: {}, logs: 0, overlayOk: true, overlayBase: 'http://127.0.0.1:8687', bridge: { ok: false, games: 0, port: 21213 } });
    for (const raw of ['not json', '[1,2]', '{"t":"zzz"}', '{"t":"evt","e":"nope","d":{}}', '{"t":"evt","e":"log","d":"text"}',
      '{"t":"res","id":999,"ok":true}', '{"t":"evt","e":"stats","d":[1]}', 'null',
      '{"t":"evts","l":"x"}', '{"t":"evts","l":[1,null,["log"],[5,{}],["stats",[1]],["log","text"]]}']) h.raw(raw);
    h.emit('log', { type: 'chat', user: '<b>x</b>', text: '<img src=x onerror=alert(1)>', ts: Date.now() });
    await waitIn(page, () => window.TVXLive._.st.logs.length === 1);
    assert.deepEqual(await page.evaluate(() => window.TVXLive._.st.stats), {});
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

describe('live page', () => {
  test('a burst: rows in order and never over 150, the log follows the newest row until the reader scrolls up', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openLive(ui.browser, ui.srv, { helper: h });
    // The gift picture loads (no network here): a picture that fails gives way to a gift box.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
    await page.route('https://p16-webcast.tiktokcdn.com/**', (r) => r.fulfill({ status: 200, contentType: 'image/png', body: png }));
    await page.evaluate(() => go('live'));
    await waitIn(page, () => window.TVXLive.authed && document.querySelector('.tvxl-page-live .tvxl-log'));
    await page.evaluate(() => {
      const log = document.querySelector('.tvxl-log');
      window.__most = 0;
      new MutationObserver(() => { window.__most = Math.max(window.__most, log.childElementCount); }).observe(log, { childList: true });
    });
    const burst = (from, n) => { for (let i = from; i < from + n; i++) h.emit('log', { type: i % 2 ? 'chat' : 'gift', user: 'u' + i, text: 'e' + i, icon: i === from + n - 1 ? 'https://p16-webcast.tiktokcdn.com/gifts/rose.png' : '', ts: Date.now() }); };
    const atBottom = () => page.$eval('.tvxl-log', (l) => l.scrollHeight - l.scrollTop - l.clientHeight <= 30);
    burst(0, 400);
    // A burst draws its newest rows first and the rest of the 150 once it calms.
    await waitIn(page, () => { const l = document.querySelector('.tvxl-log'); return l.lastElementChild.textContent.includes('e399') && l.childElementCount === 150; });
    // The row with a picture shows it, or the viewer's initial once the picture fails to load
    // (this address reaches no server: which of the two is there depends on timing).
    const rows = await page.$$eval('.tvxl-log-row', (r) => r.map((x) => [x.className, x.querySelector('b').textContent, x.querySelector('.tvxl-log-text').textContent, !!x.querySelector('img.tvxl-log-img, span.tvxl-log-img')]));
    assert.equal(rows.length, 150);
    rows.forEach(([cls, user, text, img], k) => {
      const i = 250 + k;
      assert.deepEqual([cls, user, text, img], ['tvxl-log-row ' + (i % 2 ? 't-chat' : 't-gift'), 'u' + i, 'u' + i + ': e' + i, i === 399]);
    });
    assert.ok(await page.evaluate(() => window.__most) <= 150);
    assert.ok(await atBottom());
    // A reader who scrolled back keeps the place; back at the bottom, the log follows again.
    await page.$eval('.tvxl-log', (l) => { l.scrollTop = 0; });
    await waitIn(page, () => document.querySelector('.tvxl-log').scrollTop === 0);
    burst(400, 5);
    await waitIn(page, () => document.querySelector('.tvxl-log').lastElementChild.textContent.includes('e404'));
    assert.equal(await atBottom(), false);
    await page.$eval('.tvxl-log', (l) => { l.scrollTop = l.scrollHeight; });
    await waitIn(page, () => { const l = document.querySelector('.tvxl-log'); return l.scrollHeight - l.scrollTop - l.clientHeight <= 30; });
    burst(405, 60);
    await waitIn(page, () => document.querySelector('.tvxl-log').lastElementChild.textContent.includes('e464'));
    await waitIn(page, () => { const l = document.querySelector('.tvxl-log'); return l.scrollHeight - l.scrollTop - l.clientHeight <= 30; });
    assert.ok(await page.evaluate(() => window.__most) <= 150);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('log keeps 300, shows at most 150 rows, filters; unknown status is idle; stream time', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openLive(ui.browser, ui.srv, { helper: h });
    await page.evaluate(() => go('live'));
    await waitIn(page, () => window.TVXLive.authed && document.querySelector('.tvxl-page-live .tvxl-log'));
    const types = ['gift', 'like', 'follow', 'share', 'chat', 'join', 'error', 'warn', 'success', 'info'];
    for (let i = 0; i < 320; i++) h.emit('log', { type: types[i % types.length], user: 'u' + i, text: 'e' + i, ts: Date.now() });
    await waitIn(page, () => window.TVXLive._.st.logs.length === 300 && window.TVXLive._.st.logs[299].text === 'e319');
    await waitIn(page, () => { const l = document.querySelector('.tvxl-log'); return l.lastElementChild.textContent.includes('e319') && !window.TVXLive._.repaintPending(); });
    // The burst's newest rows are drawn first, the rest of the 150 once it calms.
    await waitIn(page, () => document.querySelectorAll('.tvxl-log-row').length === 150);
    assert.equal(await page.evaluate(() => window.TVXLive._.st.logs[0].text), 'e20');
    assert.equal(await page.$$eval('.tvxl-log-row', (r) => r.length), 150);
    const filter = async (label) => {
      await page.click(`.tvxl-logcard .tvxl-seg button[data-v="${label}"]`);
      return page.$$eval('.tvxl-log-row', (rows) => Array.from(new Set(rows.map((r) => r.className.replace('tvxl-log-row ', '')))).sort());
    };
    assert.deepEqual(await filter('sys'), ['t-error', 't-info', 't-join', 't-success', 't-warn']);
    assert.deepEqual(await filter('follow'), ['t-follow', 't-share']);
    assert.deepEqual(await filter('chat'), ['t-chat']);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('tvxl.settings')).logFilter), 'chat');
    await filter('all');
    assert.equal(await page.$$eval('.tvxl-log-row', (r) => r.length), 150);

    const chip = () => page.$eval('.tvxl-conn .tvxl-card-r .tvxl-chip', (c) => c.textContent);
    // The statuses below are the test's own: no automatic connection answering in between.
    await page.evaluate(() => { window.TVXLive._.st.settings.autoLive = false; });
    h.emit('status', { state: 'somewhere-else', username: 'demo.live' });
    await waitIn(page, () => document.querySelector('.tvxl-conn .tvxl-chip').textContent === 'ยังไม่ได้เชื่อมต่อ');
    h.emit('status', null);
    await waitIn(page, () => window.TVXLive._.st.status.state === 'idle');
    assert.equal(await chip(), 'ยังไม่ได้เชื่อมต่อ');
    assert.equal(await page.$eval('.tvxl-f-time .tvxl-fig-n', (e) => e.textContent), '0:00');
    const started = new Date(Date.now() - 3_725_000).toISOString();
    h.emit('stats', { viewers: 1234, peakViewers: 2000, diamonds: 5, startedAt: started, title: '' });
    h.emit('status', { state: 'connected', username: 'demo.live' });
    await waitIn(page, () => /^1:02:0\d$/.test(document.querySelector('.tvxl-f-time .tvxl-fig-n').textContent));
    assert.equal(await page.$eval('.tvxl-f-viewers .tvxl-fig-n', (e) => e.textContent), '1,234');
    assert.equal(await page.$eval('.tvxl-f-time .tvxl-fig-s', (e) => e.textContent), 'กำลังไลฟ์');
    assert.equal(await page.evaluate(() => TVXLive.beatInfo().on), true);
    assert.equal(await page.$eval('#tbLive', (e) => e.hidden), false);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('pictures that fail to load give way to a gift box or the viewer\'s initial', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openLive(ui.browser, ui.srv, { helper: h });
    // Rose's picture loads; every other gift picture and avatar fails.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
    await page.route('https://p16-webcast.tiktokcdn.com/gifts/**', (r) => (r.request().url().endsWith('/rose.png')
      ? r.fulfill({ status: 200, contentType: 'image/png', body: png }) : r.abort()));
    await page.evaluate(() => { window.TVXLive._.st.settings.autoLive = false; go('live'); });
    await waitIn(page, () => window.TVXLive.authed && window.TVXLive._.st.gifts.length > 0 && document.querySelector('.tvxl-page-live .tvxl-log'));
    h.emit('log', { type: 'gift', user: 'amy', text: 'sent GG x1', icon: 'https://p16-webcast.tiktokcdn.com/gifts/gg.png', ts: Date.now() });
    h.emit('log', { type: 'follow', user: 'zoe', text: 'followed', icon: 'https://p16-webcast.tiktokcdn.com/gifts/avatar-zoe.png', ts: Date.now() });
    h.emit('log', { type: 'chat', user: 'rob', text: 'hi', icon: 'https://p16-webcast.tiktokcdn.com/gifts/rose.png', ts: Date.now() });
    await waitIn(page, () => document.querySelectorAll('.tvxl-log-row').length === 3);
    const rows = () => page.$$eval('.tvxl-log-row', (rs) => rs.map((r) => ({
      img: !!r.querySelector('img'), initial: (r.querySelector('.tvxl-initial') || {}).textContent || '', icons: r.querySelectorAll('svg').length })));
    await waitIn(page, () => !Array.from(document.querySelectorAll('.tvxl-log-row img')).some((i) => !i.src.endsWith('/rose.png')));
    const [gift, follow, chat] = await rows();
    assert.deepEqual([gift.img, gift.icons], [false, 2]);  // the type icon and the gift box
    assert.deepEqual([follow.img, follow.initial], [false, 'Z']);
    assert.deepEqual([chat.img, chat.initial], [true, '']);

    await page.click('.tvxl-test-gift .tvxl-giftpick');
    await waitIn(page, () => document.querySelectorAll('.tvxl-gw-tile').length > 3);
    await waitIn(page, () => Array.from(document.querySelectorAll('.tvxl-gw-tile img')).every((i) => i.src.endsWith('/rose.png')));
    const tiles = await page.$$eval('.tvxl-gw-tile', (ts) => ts.map((t) => [t.title.split(' · ')[0], !!t.querySelector('img'), !!t.querySelector('svg')]));
    for (const [name, img, svg] of tiles) assert.deepEqual([img, svg || img], [name === 'Rose' || name === 'กุหลาบ', true], name);
    await shot(page, 'live-picture-fallbacks.png');
    assert.deepEqual(errors.filter((e) => !/Failed to load resource/.test(e)), []);
    await page.context().close();
  });

  for (const lang of ['th', 'en']) {
    test(`screenshots: idle and connected with events, ${lang}`, async () => {
      const idle = await openLive(ui.browser, ui.srv, { lang });
      await idle.page.evaluate(() => go('live'));
      await waitIn(idle.page, () => window.TVXLive._.st.helperError !== '');
      // The line is repainted in the next frame after the failed attempt.
      await waitIn(idle.page, () => !/\.\.\.$/.test((document.querySelector('.tvxl-helper-err') || {}).textContent || '...'));
      await idle.page.evaluate(() => document.fonts.ready);
      const errLine = await idle.page.$eval('.tvxl-helper-err', (e) => e.textContent);
      assert.match(errLine, lang === 'th' ? /^เปิดระบบไลฟ์ไม่สำเร็จ: / : /^Could not start the live system: /);
      await shot(idle.page, `live-idle-${lang}.png`);
      await idle.context.close();

      const h = await helper({ token: 't' });
      const { page, errors } = await openLive(ui.browser, ui.srv, { lang, helper: h });
      await page.evaluate(() => go('live'));
      await h.waitCmd('connect');
      // Typed only once the page has drawn what it has (a repaint of the whole page after the
      // snapshot would replace the field).
      await waitIn(page, () => window.TVXLive._.st.status.state === 'connected' && window.TVXLive._.st.gifts.length > 0 && !window.TVXLive._.repaintPending());
      await page.fill('.tvxl-test .tvxl-row:last-child input', '!jump');
      for (const sel of ['.tvxl-test-gift .tvxl-btn', '.tvxl-test-btns .tvxl-btn:nth-child(1)', '.tvxl-test-btns .tvxl-btn:nth-child(2)',
        '.tvxl-test-btns .tvxl-btn:nth-child(3)', '.tvxl-test .tvxl-row:last-child .tvxl-btn']) await page.click(sel);
      await h.waitCmd('simulate', 5);
      await waitIn(page, () => document.querySelectorAll('.tvxl-log-row').length === 5);
      const sims = h.cmds.filter((c) => c.cmd === 'simulate').map((c) => c.args);
      assert.deepEqual(sims.map((a) => a.type), ['gift', 'like', 'follow', 'share', 'chat']);
      // The test viewer is named in the page's language.
      assert.deepEqual(sims[0], { type: 'gift', giftId: '6064', count: 1, nickname: lang === 'en' ? 'Tester' : 'ผู้ทดสอบ' });
      assert.equal(sims[4].comment, '!jump');
      // The helper's lines in the page's language; the chat line is the viewer's own words.
      const lines = await page.$$eval('.tvxl-log-row .tvxl-log-text', (r) => r.map((x) => x.textContent.replace(/^tester: /, '')));
      assert.deepEqual(lines.slice(1), lang === 'en'
        ? ['sent 10 likes', 'followed', 'shared the LIVE', '!jump']
        : ['กดหัวใจ 10 ครั้ง', 'ติดตามแล้ว', 'แชร์ไลฟ์', '!jump']);
      assert.match(lines[0], lang === 'en' ? /^sent .+ x1$/ : /^ส่ง .+ x1$/);
      await page.evaluate(() => document.fonts.ready);
      await shot(page, `live-connected-${lang}.png`);
      assert.deepEqual(errors, []);
      await page.context().close();
    });
  }
});

describe('presets', () => {
  test('first start creates Preset 1; switching pushes config; the bar; screenshots', async () => {
    const h = await helper({ token: 't' });
    for (const lang of ['th', 'en']) {
      const { page, errors } = await openLive(ui.browser, ui.srv, { lang, helper: h });
      await waitIn(page, () => window.TVXLive._.st.presetsLoaded && window.TVXLive.authed);
      const first = await page.evaluate(() => window.TVXLive._.st.presets.map((p) => p.name));
      assert.deepEqual(first, ['Preset 1']);
      const made = await page.evaluate(() => window.TVXLive._.createPreset('Boss fight', window.TVXLive._.defaultData(), false).then((p) => p.id));
      const before = h.count('config');
      await page.evaluate(() => go('actions'));
      await page.waitForSelector('.tvxl-presetbar select');
      const firstId = await page.evaluate(() => window.TVXLive._.st.presets[0].id);
      await page.selectOption('.tvxl-presetbar select', firstId);
      await h.waitCmd('config', before + 1);
      const lastConfig = () => h.cmds.filter((c) => c.cmd === 'config').pop();
      for (let i = 0; i < 200 && lastConfig().args.preset.id !== firstId; i++) await new Promise((r) => setTimeout(r, 25));
      const cfg = lastConfig();
      assert.equal(cfg.args.preset.id, firstId);
      assert.equal(cfg.args.preset.name, 'Preset 1');
      assert.ok(Array.isArray(cfg.args.preset.actions) && cfg.args.preset.wishBoard.rows === 6);
      assert.deepEqual(Object.keys(cfg.args.settings).sort(), ['playerName', 'serverTapKey', 'serverTapUrl']);
      await page.selectOption('.tvxl-presetbar select', made);
      await page.evaluate(() => document.fonts.ready);
      await shot(page, `live-presetbar-${lang}.png`);
      assert.deepEqual(errors, []);
      await page.context().close();
    }
  });

  test('offline start from the local copy; edits made offline are saved when the server returns', async () => {
    const cache = {
      savedAt: 1, accountId: 1,
      presets: [{ id: 'p9', name: 'Cached', data: { actions: [{ id: 'a1', name: 'Jump' }] }, updatedAt: null, _dirty: false }],
    };
    const mockState = { presets: { 1: [{ id: 'p9', name: 'Cached', data: { actions: [] }, updatedAt: '2026-01-01T00:00:00Z' }] } };
    const { page, errors } = await openLive(ui.browser, ui.srv, { offline: '/tvx/presets/', storage: { 'tvxl.presetsCache': cache }, mockState });
    await waitIn(page, () => window.TVXLive._.st.presetsLoaded);
    const st = await page.evaluate(() => ({ offline: window.TVXLive._.st.offline, names: window.TVXLive._.st.presets.map((p) => p.name), wb: window.TVXLive._.activeData().wishBoard.rows }));
    assert.deepEqual(st, { offline: true, names: ['Cached'], wb: 6 });
    await page.evaluate(() => go('actions'));
    await page.waitForSelector('.tvxl-presetbar .tvxl-chip-warn');
    // An edit while offline: kept locally, unsaved, survives in the local copy.
    await page.evaluate(() => window.TVXLive._.edit((d) => d.actions.push({ id: 'a2', name: 'Dance' })));
    await waitIn(page, () => JSON.parse(localStorage.getItem('tvxl.presetsCache')).presets[0]._dirty === true);
    // The server is back: the next load keeps the local edit and uploads it.
    await page.evaluate(() => { window.__TVX_HOST__.mockOffline = false; return window.TVXLive._.loadPresets(); });
    await waitIn(page, () => {
      const s = JSON.parse(localStorage.getItem('tvxmock.state'));
      return s.presets[1][0].data.actions.length === 2;
    });
    const after = await page.evaluate(() => ({ offline: window.TVXLive._.st.offline, dirty: window.TVXLive._.st.presets[0]._dirty, names: window.TVXLive._.activeData().actions.map((a) => a.name) }));
    assert.deepEqual(after, { offline: false, dirty: false, names: ['Jump', 'Dance'] });
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  // A reload is a restart: local storage (the local copy, the mock server's state) stays.
  async function restart(page, offline) {
    await page.evaluate((o) => sessionStorage.setItem('tvxtest.offline', JSON.stringify(o)), offline);
    await page.reload();
    await page.waitForSelector('#app:not([hidden])', { timeout: 30_000 });
    await waitIn(page, () => window.TVXLive._.st.presetsLoaded);
  }
  const seen = (page) => page.evaluate(() => {
    const M = window.TVXLive._;
    const cache = JSON.parse(localStorage.getItem('tvxl.presetsCache'));
    const server = JSON.parse(localStorage.getItem('tvxmock.state')).presets[1] || [];
    const names = (d) => (d ? d.actions.map((a) => a.name).join(' ') : '-');
    return {
      offline: M.st.offline,
      page: M.st.presets.map((p) => p.name + ':' + names(p.data) + (p._dirty ? '*' : '')).join(', '),
      cache: cache.presets.map((p) => p.name + ':' + names(p.data) + (p._dirty ? '*' : '')).join(', '),
      server: server.map((p) => p.name + ':' + names(p.data)).join(', '),
    };
  });
  const settled = (page) => waitIn(page, () => window.TVXLive._.pendingSaves() === 0 && !window.TVXLive._.st.presets.some((p) => p._dirty));

  test('an offline edit survives a restart, wins over the server\'s copy and is uploaded', async () => {
    const mockState = { presets: { 1: [{ id: 'p9', name: 'Main', data: { actions: [{ id: 'a1', name: 'Jump' }] }, updatedAt: '2026-01-01T00:00:00Z' }] } };
    const { page, errors } = await openLive(ui.browser, ui.srv, { mockState });
    await waitIn(page, () => window.TVXLive._.st.presetsLoaded);
    // The server goes away; an edit stays on this computer, unsaved.
    await page.evaluate(() => { window.__TVX_HOST__.mockOffline = '/tvx/presets/'; window.TVXLive._.edit((d) => d.actions.push({ id: 'a2', name: 'Dance' })); });
    await waitIn(page, () => window.TVXLive._.pendingSaves() === 0 && window.TVXLive._.st.offline);
    assert.deepEqual(await seen(page), { offline: true, page: 'Main:Jump Dance*', cache: 'Main:Jump Dance*', server: 'Main:Jump' });
    // A restart with the server still down starts on the local copy.
    await restart(page, '/tvx/presets/');
    assert.deepEqual(await seen(page), { offline: true, page: 'Main:Jump Dance*', cache: 'Main:Jump Dance*', server: 'Main:Jump' });
    await page.evaluate(() => go('actions'));
    await page.waitForSelector('.tvxl-presetbar .tvxl-chip-warn');
    // A restart with the server back: the edit is kept and reaches the server.
    await restart(page, false);
    await settled(page);
    assert.deepEqual(await seen(page), { offline: false, page: 'Main:Jump Dance', cache: 'Main:Jump Dance', server: 'Main:Jump Dance' });
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('with the server down at start the module starts on the offline copy; the account takes over when it answers', async () => {
    const h = await helper({ token: 't' });
    const cache = {
      savedAt: 1, accountId: 1,
      presets: [{ id: 'p9', name: 'Main', data: { actions: [{ id: 'a1', name: 'Jump' }, { id: 'a2', name: 'Dance' }] }, updatedAt: null, _dirty: true }],
    };
    const mockState = { presets: { 1: [{ id: 'p9', name: 'Main', data: { actions: [{ id: 'a1', name: 'Jump' }] }, updatedAt: '2026-01-01T00:00:00Z' }] } };
    // The launcher keeps its session but cannot reach the server: it shows the sign-in card.
    const { page, errors } = await openLive(ui.browser, ui.srv, {
      helper: h, offline: true, noWait: true, mockState,
      storage: { 'tvxl.presetsCache': cache, 'tvxl.lastAccount': { id: 1, tiktok: 'demo.live' } },
    });
    await waitIn(page, () => window.TVXLive && window.TVXLive._.st.presetsLoaded && window.TVXLive.authed, null, 30_000);
    assert.deepEqual(await page.evaluate(() => ({ account: window.TVX.account, offline: window.TVXLive._.st.offline, names: window.TVXLive._.activeData().actions.map((a) => a.name) })),
      { account: null, offline: true, names: ['Jump', 'Dance'] });
    // The helper runs the offline copy and connects the remembered TikTok name.
    const cfg = await h.waitCmd('config');
    assert.deepEqual(cfg.args.preset.actions.map((a) => a.name), ['Jump', 'Dance']);
    assert.equal((await h.waitCmd('connect')).args.username, 'demo.live');
    // The server answers again and the launcher enters with the account: the edit is uploaded.
    await page.evaluate(async () => {
      window.__TVX_HOST__.mockOffline = false;
      const me = await window.TVX.api('/tvx/me');
      await App.enter(me.account, false);
    });
    await waitIn(page, () => {
      const st = JSON.parse(localStorage.getItem('tvxmock.state'));
      return st.presets[1][0].data.actions.length === 2 && !window.TVXLive._.st.offline && !window.TVXLive._.st.presets[0]._dirty;
    });
    assert.equal(await page.evaluate(() => window.TVXLive._.st.offlineStart), false);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('no offline start without a saved session', async () => {
    const cache = { savedAt: 1, accountId: 1, presets: [{ id: 'p9', name: 'Main', data: {}, updatedAt: null, _dirty: false }] };
    const { page } = await openLive(ui.browser, ui.srv, { signedIn: false, offline: true, storage: { 'tvxl.presetsCache': cache, 'tvxl.lastAccount': { id: 1, tiktok: 'demo.live' } } });
    // The check itself answers: no session, so nothing starts.
    assert.equal(await page.evaluate(() => window.TVXLive._.startOffline()), false);
    assert.equal(await page.evaluate(() => window.TVXLive._.st.started), false);
    await page.context().close();
  });

  test('a preset made on this computer while the server refused one is uploaded after a restart', async () => {
    // The list answers (empty) but saving is refused: "Preset 1" is made locally.
    const { page, errors } = await openLive(ui.browser, ui.srv, { offline: '/tvx/presets/save' });
    await waitIn(page, () => window.TVXLive._.st.presetsLoaded);
    await page.evaluate(() => window.TVXLive._.edit((d) => d.actions.push({ id: 'a1', name: 'Wave' })));
    await waitIn(page, () => JSON.parse(localStorage.getItem('tvxl.presetsCache')).presets[0].data.actions.length === 1);
    assert.equal((await seen(page)).server, '');
    await restart(page, false);
    await settled(page);
    const got = await seen(page);
    assert.deepEqual(got, { offline: false, page: 'Preset 1:Wave', cache: 'Preset 1:Wave', server: 'Preset 1:Wave' });
    assert.ok(!(await page.evaluate(() => window.TVXLive._.st.activeId)).startsWith('local-'));
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('a save that ends after the list was rebuilt from the server leaves nothing unsaved', async () => {
    const { page } = await openLive(ui.browser, ui.srv, {});
    await waitIn(page, () => window.TVXLive._.st.presetsLoaded && window.TVXLive._.pendingSaves() === 0);
    const out = await page.evaluate(async () => {
      const M = window.TVXLive._;
      const real = M.tvx;
      let release;
      const held = new Promise((r) => { release = r; });
      M.tvx = (cmd, path, body) => (path === '/tvx/presets/save' && body && body.id ? held.then(() => real(cmd, path, body)) : real(cmd, path, body));
      const p = M.activePreset();
      p.data.actions.push({ id: 'x1', name: 'X', type: 'key', command: 'a' });
      p._dirty = true;
      const saving = M.savePresetNow(p.id);
      // Meanwhile the server's list arrives (as when a preset is made or imported).
      M.mergeServerPresets((await real('api', '/tvx/presets/list', {})).presets);
      release();
      await saving;
      M.tvx = real;
      return { unsaved: M.st.presets.filter((x) => x._dirty).length, pending: M.pendingSaves(), kept: M.activeData().actions.some((a) => a.id === 'x1') };
    });
    assert.deepEqual(out, { unsaved: 0, pending: 0, kept: true });
    await page.context().close();
  });

  test('normalisation and migration of older presets (table)', async () => {
    const { page } = await openLive(ui.browser, ui.srv, { signedIn: false, dev: {} });
    const out = await page.evaluate(() => {
      const M = window.TVXLive._;
      const e = (d) => M.ensureData(d);
      return {
        notObject: Object.keys(e('x')).length,
        noWish: e({}).wishBoard,
        noBanned: e({ tts: { enabled: true } }).tts.bannedWords.length,
        emptyBanned: e({ tts: { bannedWords: [] } }).tts.bannedWords.length,
        wrongKind: e({ tts: [], actions: 'x', soundPad: { pads: 5 } }),
        tiers: e({ giftStack: { colorTiersInit: false, colorTiers: [] } }).giftStack.colorTiers.length,
        keptEmptyTiers: e({ giftStack: { colorTiersInit: true, colorTiers: [] } }).giftStack.colorTiers.length,
        wheel: e({ spinRoulettes: [{ id: 'w', actions: ['a1', 'a2'] }] }).spinRoulettes[0],
        spin: e({
          spinRoulettes: [{ id: 'w', items: [] }],
          events: [
            { id: 'e1', type: 'spin_roulette', trigger: 'gift', condition: 5655, spinPresetId: 'w', immediateActions: ['a1'] },
            { id: 'e2', type: 'spin_roulette', trigger: 'chat_cmd', spinPresetId: 'w', enabled: false },
            { id: 'e3', type: 'gift', condition: 1 },
          ],
        }),
        idName: 'id' in e({ id: 1, name: 'n' }) || 'name' in e({ id: 1, name: 'n' }),
        accel: ['CommandOrControl+Shift+numadd', 'Alt+a', 'F5', 'CmdOrCtrl+num1', 'super+7', 'numdec', ''].map(M.convertAccel),
      };
    });
    assert.equal(out.notObject, 16);
    assert.deepEqual(out.noWish, { rows: 6, secs: 5, align: 'left', bg: true, clear: 30, bar: true, barClear: 20, items: [] });
    assert.equal(out.noBanned, 21);
    assert.equal(out.emptyBanned, 0);
    assert.equal(out.wrongKind.tts.voiceType, 'google');
    assert.deepEqual(out.wrongKind.actions, []);
    assert.deepEqual(out.wrongKind.soundPad.pads, []);
    assert.equal(out.tiers, 5);
    assert.equal(out.keptEmptyTiers, 0);
    assert.deepEqual(out.wheel.items.map((i) => [i.type, i.actionId]), [['action', 'a1'], ['action', 'a2']]);
    assert.equal('actions' in out.wheel, false);
    assert.deepEqual(out.wheel.triggers, []);
    assert.deepEqual(out.spin.spinRoulettes[0].triggers, [{ id: 'e1', type: 'gift', giftId: '5655' }, { id: 'e2', type: 'chat_cmd', command: '!spin', cooldown: 0, enabled: false }]);
    assert.deepEqual(out.spin.events.map((x) => [x.id, x.type, 'spinPresetId' in x]), [['e1', 'gift', false], ['e3', 'gift', false]]);
    assert.equal(out.idName, false);
    assert.deepEqual(out.accel, ['Ctrl+Shift+NumpadAdd', 'Alt+KeyA', 'F5', 'Ctrl+Numpad1', 'Super+Digit7', 'NumpadDecimal', '']);
    await page.context().close();
  });

  test('export then import gives back the same preset with new ids; KX-FORGE files; corrupted files change nothing', async () => {
    const { page, errors } = await openLive(ui.browser, ui.srv, {});
    await waitIn(page, () => window.TVXLive._.st.presetsLoaded);
    await page.evaluate(() => window.TVXLive._.edit((d) => {
      d.actions.push({ id: 'a1', name: 'Jump', type: 'key', command: '{space}' }, { id: 'a2', name: '<b>Dance</b>', type: 'mc', command: 'say hi' });
      d.events.push({ id: 'e1', type: 'gift', condition: '5655', immediateActions: ['a1'], randomActions: ['a2', 'zz'] });
      d.spinRoulettes.push({ id: 'w1', name: 'Wheel', items: [{ id: 'i1', type: 'action', actionId: 'a2' }], triggers: [] });
      d.mission.successActions = ['a1'];
      d.soundPad.pads.push({ id: 'p1', name: 'Horn', hotkey: 'Ctrl+Numpad1' });
    }));
    await page.evaluate(() => go('actions'));
    const exported = await page.evaluate(() => window.TVXLive._.presetExportText(window.TVXLive._.activePreset()));
    const before = await page.evaluate(() => window.TVXLive._.st.presets.length);
    // Import through the bar's button and the file chooser.
    const importFile = async (name, text) => {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('.tvxl-presetbar .tvxl-btn:has(use[href="#tvxl-i-upload"])')]);
      await chooser.setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
    };
    await importFile('p.json', exported);
    await page.waitForSelector('.tvxl-import');
    assert.equal(await page.$eval('.tvxl-import input', (i) => i.value), 'Preset 1 (Imported)');
    assert.equal(await page.$$eval('.tvxl-import .tvxl-achip.on', (c) => c.length), 15);
    await page.click('.tvxl-import .tvxl-dlg-f .tvxl-btn-primary');
    await waitIn(page, (n) => window.TVXLive._.st.presets.length === n + 1, before);
    const cmp = await page.evaluate(() => {
      const ps = window.TVXLive._.st.presets;
      const a = ps[0].data;
      const b = ps[ps.length - 1].data;
      const ids = new Set(b.actions.map((x) => x.id));
      // Ids replaced by positions: the same document apart from the ids.
      const shape = (d) => {
        const pos = new Map(d.actions.map((x, i) => [x.id, 'A' + i]));
        const w = new Map(d.spinRoulettes.map((x, i) => [x.id, 'W' + i]));
        return JSON.parse(JSON.stringify(d, (k, v) => {
          if (k === 'id') return undefined;
          if (typeof v === 'string' && pos.has(v)) return pos.get(v);
          if (typeof v === 'string' && w.has(v)) return w.get(v);
          return v;
        }));
      };
      return {
        same: JSON.stringify(shape(a)) === JSON.stringify(shape(b)),
        newIds: b.actions.every((x) => !['a1', 'a2'].includes(x.id)) && b.spinRoulettes[0].id !== 'w1',
        wired: ids.has(b.events[0].immediateActions[0]) && ids.has(b.spinRoulettes[0].items[0].actionId) && ids.has(b.mission.successActions[0]),
        unmapped: b.events[0].randomActions[1],
        active: window.TVXLive._.activePreset().name,
      };
    });
    assert.deepEqual(cmp, { same: true, newIds: true, wired: true, unmapped: 'zz', active: 'Preset 1 (Imported)' });

    // KX-FORGE: an old spin event on a gift for its wheel becomes a wheel trigger.
    const kx = {
      name: 'Old tool', actions: [{ id: 1, name: 'Boom' }],
      events: [{ id: 7, type: 'spin_roulette', trigger: 'gift', condition: 5655, spinPresetId: 3, immediateActions: [] }],
      spinRoulettes: [{ id: 3, name: 'W', actions: [1] }], soundPad: { stopHotkey: 'CommandOrControl+Alt+num1', pads: [{ id: 1, hotkey: 'alt+f5' }] },
    };
    const r = await page.evaluate((doc) => window.TVXLive.importAll(doc), kx);
    assert.deepEqual(r, { ok: true, imported: 1, skipped: 0 });
    const kxData = await page.evaluate(() => window.TVXLive._.activeData());
    assert.equal(await page.evaluate(() => window.TVXLive._.activePreset().name), 'Old tool (Imported)');
    assert.deepEqual(kxData.events, []);
    assert.deepEqual(kxData.spinRoulettes[0].triggers.map((t) => [t.type, t.giftId]), [['gift', '5655']]);
    assert.equal(kxData.spinRoulettes[0].items[0].actionId, kxData.actions[0].id);
    assert.equal(kxData.soundPad.stopHotkey, 'Ctrl+Alt+Numpad1');
    assert.equal(kxData.soundPad.pads[0].hotkey, 'Alt+F5');

    // Corrupted or foreign files: refused with a message, nothing changes.
    // Save times are left out: an earlier edit's save may still land meanwhile.
    const snapshot = () => page.evaluate(() => {
      const noTimes = (k, v) => (k === 'updatedAt' || k === 'savedAt' ? undefined : v);
      const cache = JSON.parse(localStorage.getItem('tvxl.presetsCache') || 'null');
      return JSON.stringify([window.TVXLive._.st.presets, window.TVXLive._.st.activeId, cache], noTimes);
    });
    // Every save settled first: one landing later clears an unsaved flag the snapshot holds.
    await waitIn(page, () => window.TVXLive._.pendingSaves() === 0 && window.TVXLive._.st.presets.every((p) => !p._dirty));
    const was = await snapshot();
    for (const [text, message] of [['{"actions": [1,', 'ไฟล์ไม่ใช่ JSON ที่ถูกต้อง'], ['{"hello": 1}', 'ไม่พบข้อมูล Preset ในไฟล์นี้'], ['[1,2,3]', 'ไม่พบข้อมูล Preset ในไฟล์นี้']]) {
      await importFile('bad.json', text);
      await page.waitForFunction((m) => Array.from(document.querySelectorAll('#toasts .toast')).some((t) => t.textContent === m), message);
      assert.equal(await page.$('.tvxl-import'), null);
    }
    assert.equal(await page.evaluate(() => window.TVXLive.importAll('x').then((r) => r.error)), 'bad json');
    assert.equal(await snapshot(), was);
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

describe('preset import names', () => {
  test('importing a whole module, twice, never makes two presets of one name', async () => {
    const { page, errors } = await openLive(ui.browser, ui.srv, {});
    await waitIn(page, () => window.TVXLive._.st.presetsLoaded);
    const long = 'L'.repeat(60);
    const module = { presets: [{ name: 'Preset 1', data: {} }, { name: 'Boss', data: {} }, { name: 'Boss', data: {} }, { name: long, data: {} }] };
    const foreign = { name: 'Old tool', actions: [], events: [] };
    const names = () => page.evaluate(() => window.TVXLive._.st.presets.map((p) => p.name));
    for (const doc of [module, module, foreign, foreign]) {
      const r = await page.evaluate((d) => window.TVXLive.importAll(d), doc);
      assert.equal(r.ok, true);
    }
    const all = await names();
    assert.equal(new Set(all).size, all.length, JSON.stringify(all));
    assert.ok(all.every((n) => n.length <= 60), JSON.stringify(all));
    assert.deepEqual(all.filter((n) => n.startsWith('Boss')), ['Boss', 'Boss (Imported)', 'Boss (Imported 2)', 'Boss (Imported 3)']);
    assert.deepEqual(all.filter((n) => n.startsWith('Old tool')), ['Old tool (Imported)', 'Old tool (Imported 2)']);
    assert.deepEqual(all.filter((n) => n.startsWith('Preset 1')), ['Preset 1', 'Preset 1 (Imported)', 'Preset 1 (Imported 2)']);
    assert.deepEqual(all.filter((n) => n.startsWith('LLL')), [long, 'L'.repeat(49) + ' (Imported)']);
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

describe('shortcut registry', () => {
  test('sequential runs, signature, failed ids, pause, handler on press; unavailable hint', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openLive(ui.browser, ui.srv, { helper: h });
    await waitIn(page, () => window.TVXLive.authed && window.TVXLive._.st.presetsLoaded);
    // A slow facility, and a key another program holds.
    await page.evaluate(() => {
      const s = window.__TVX_HOST__.shortcuts;
      const reg = s.register.bind(s);
      window.__regCalls = 0;
      s.register = (acc, fn) => { window.__regCalls++; return new Promise((r) => setTimeout(r, 20)).then(() => reg(acc, fn)); };
      s.hold('F9');
    });
    h.emit('win', { hotkeyPlus: 'Ctrl+Alt+Numpad1', hotkeyMinus: 'Ctrl+Alt+Numpad2' });
    await waitIn(page, () => window.TVXLive._.st.win.hotkeyMinus === 'Ctrl+Alt+Numpad2');
    await page.evaluate(() => {
      const M = window.TVXLive._;
      M.st.settings.voiceSkipKey = 'F9';
      M.st.settings.voiceClearKey = 'Ctrl+Alt+Numpad1';
      M.edit((d) => { d.soundPad.pads = [{ id: 'p1', hotkey: 'Shift+KeyC' }, { id: 'p2', hotkey: 'Shift+KeyC' }]; d.soundPad.stopHotkey = 'Pause'; }, { hotkeys: true });
      for (let i = 0; i < 5; i++) M.registerHotkeys();
      return M.registerHotkeys();
    });
    const state = await page.evaluate(() => ({
      registered: window.__TVX_HOST__.shortcuts.registered().sort(),
      failed: Array.from(window.TVXLive._.hk.failed).sort(),
      calls: window.__regCalls,
    }));
    assert.deepEqual(state.registered, ['Ctrl+Alt+Numpad1', 'Ctrl+Alt+Numpad2', 'Pause', 'Shift+KeyC']);
    assert.deepEqual(state.failed, ['p2', 'voice-clear', 'voice-skip']);
    // The same wanted set again registers nothing.
    await page.evaluate(() => window.TVXLive._.registerHotkeys());
    assert.equal(await page.evaluate(() => window.__regCalls), state.calls);
    // The handler runs on "Pressed" only: one win.add per press.
    assert.equal(await page.evaluate(() => window.__TVX_HOST__.shortcuts.press('Ctrl+Alt+Numpad1')), true);
    const add = await h.waitCmd('win.add');
    assert.deepEqual(add.args, { delta: 1 });
    await page.evaluate(() => window.TVXLive._.request('health'));
    assert.equal(h.count('win.add'), 1);
    // Paused: nothing registered, a press does nothing; resumed: all back.
    await page.evaluate(() => window.TVXLive._.pauseHotkeys(true));
    assert.deepEqual(await page.evaluate(() => window.__TVX_HOST__.shortcuts.registered()), []);
    assert.equal(await page.evaluate(() => window.__TVX_HOST__.shortcuts.press('Ctrl+Alt+Numpad2')), false);
    await page.evaluate(() => window.TVXLive._.pauseHotkeys(false));
    assert.equal((await page.evaluate(() => window.__TVX_HOST__.shortcuts.registered())).length, 4);
    // A facility that says it cannot work (no display), then none at all: the unavailable flag
    // and the hint on the pages.
    await page.evaluate(() => { window.__TVX_HOST__.shortcuts.isAvailable = () => Promise.resolve(false); return window.TVXLive._.resetHotkeys(); });
    assert.equal(await page.evaluate(() => window.TVXLive._.hk.unavailable), true);
    await page.evaluate(() => { delete window.__TVX_HOST__.shortcuts; return window.TVXLive._.resetHotkeys(); });
    assert.equal(await page.evaluate(() => window.TVXLive._.hk.unavailable), true);
    await page.evaluate(() => go('tts'));
    const hint = await page.$eval('.tvxl-hk-hint', (e) => e.textContent);
    assert.match(hint, /^ปุ่มลัดทั้งเครื่องยังใช้ไม่ได้ในโปรแกรมนี้ \(.+\)$/);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('hotkey field records accelerators and pauses the registry while recording', async () => {
    const { page } = await openLive(ui.browser, ui.srv, { signedIn: false, dev: {} });
    await page.evaluate(() => {
      const M = window.TVXLive._;
      window.__got = [];
      const box = M.kit.h('div.tvxl', { style: { position: 'fixed', top: '0', left: '0', zIndex: '99999' } });
      document.body.appendChild(box);
      box.appendChild(M.kit.hotkeyField('', (v) => window.__got.push(v)));
    });
    await page.click('.tvxl-hotkey');
    assert.equal(await page.evaluate(() => window.TVXLive._.hk.paused), true);
    await page.keyboard.down('Shift');
    assert.equal(await page.$eval('.tvxl-hotkey', (e) => e.textContent), 'Shift + …');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Shift');
    assert.deepEqual(await page.evaluate(() => window.__got), ['Shift+KeyC']);
    assert.equal(await page.evaluate(() => window.TVXLive._.hk.paused), false);
    assert.equal(await page.$eval('.tvxl-hotkey', (e) => e.textContent), 'Shift + C');
    assert.deepEqual(await page.evaluate(() => ['Shift+KeyC', 'Ctrl+KeyC', 'F5', 'Shift+MediaPlayPause', 'Numpad1'].map(window.TVXLive._.kit.isTypingKey)), [true, false, false, false, true]);
    // Removed while recording: the registry resumes within about 300 ms.
    await page.click('.tvxl-hotkey');
    await page.evaluate(() => document.querySelector('.tvxl-hotkey').remove());
    await waitIn(page, () => window.TVXLive._.hk.paused === false, undefined, 3000);
    await page.context().close();
  });
});

describe('dialogs', () => {
  test('a dialog focuses its first field, unless a field was focused before its deferred focus', async () => {
    const { page } = await openLive(ui.browser, ui.srv, { signedIn: false, dev: {} });
    // The focus is deferred by a timer; a later, longer timer runs after it.
    const focused = (focusSecond) => page.evaluate((second) => new Promise((done) => {
      const K = window.TVXLive._.kit;
      const d = K.dialog({ title: 'x', body: [K.input({ value: 'a' }), K.input({ value: 'b' })] });
      if (second) d.el.querySelectorAll('input')[1].focus();
      setTimeout(() => { const v = document.activeElement.value; d.close(true); done(v); }, 200);
    }), focusSecond);
    assert.deepEqual([await focused(false), await focused(true)], ['a', 'b']);
    await page.context().close();
  });
});
