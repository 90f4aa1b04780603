// The Overlay page in Chromium against the fake helper (which also serves placeholder overlay
// pages): miniature fitting (table), the config-then-sync order on a frozen clock, Wish Board
// quiet typing, row limit and arrows, Gift Stack filtering, countdown rules, Special Event
// history, the WIN amount field and the port-taken banner. Screenshots in both languages.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { screenshotDir } from './lib/harness.mjs';
import { startFakeHelper } from './lib/fake_helper.mjs';
import { liveSuite, openLive, waitIn } from './lib/live_page.mjs';

const ui = liveSuite();
const helpers = [];
after(async () => { for (const h of helpers) await h.close(); });
async function helper(opts = {}) {
  const box = {};
  const h = await startFakeHelper({ token: 't', ...opts, snapshot: () => ({ overlayBase: `http://127.0.0.1:${box.port}`, ...(opts.snap || {}) }) });
  box.port = h.port;
  helpers.push(h);
  return h;
}
const shot = (page, name) => page.screenshot({ path: path.join(screenshotDir(), name) });

async function openOverlays(h, o = {}) {
  const r = await openLive(ui.browser, ui.srv, { helper: h, ...o });
  await waitIn(r.page, () => window.TVXLive._.st.presetsLoaded && window.TVXLive.authed);
  await r.page.evaluate(() => go('overlays'));
  await r.page.waitForSelector('.tvxl-ovcard');
  return r;
}
// Runs fn({page, errors, context}, lang) on a fresh page per language.
async function inBothLanguages(h, fn) {
  for (const lang of ['th', 'en']) {
    const r = await openOverlays(h, { lang });
    await fn(r, lang);
  }
}
const openDialog = async (page, id) => {
  await page.click(`.tvxl-ovcard[data-ov="${id}"] .tvxl-ov-set`);
  await page.waitForSelector('.tvxl-ovdlg .tvxl-ovdlg-l > *');
};
async function waitFrame(page, url, text) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    const f = page.frames().find((x) => url.test(x.url()));
    const body = f ? await f.evaluate(() => document.body && document.body.textContent).catch(() => '') : '';
    if (body === text) return;
    if (Date.now() > deadline) throw new Error(`overlay frame ${url} did not show "${text}" (got "${body}")`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
const closeDialogs = (page) => page.evaluate(() => window.TVXLive._.kit.closeAll(true));
// The end of every page test: a screenshot, no script errors, the context closed.
async function finish({ page, errors, context }, name) {
  await page.evaluate(() => document.fonts.ready);
  await shot(page, name);
  await closeDialogs(page);
  assert.deepEqual(errors, []);
  await context.close();
}
// Polls the helper's received `config` frames until the last one satisfies pred. A frame from
// before the change (a fresh page's first push) may be the last one for a while, so pred must
// take any preset.
async function waitConfig(h, pred) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    const last = h.cmds.filter((c) => c.cmd === 'config').pop();
    if (last && pred(last.args.preset)) return last;
    if (Date.now() > deadline) throw new Error('no matching config');
    await new Promise((r) => setTimeout(r, 20));
  }
}

describe('pure parts', () => {
  test('miniature fitting, arrows, amounts, card filter, rules, history (tables)', async () => {
    const r = await openLive(ui.browser, ui.srv, { signedIn: false, dev: {} });
    const { page } = r;
    const out = await page.evaluate(() => {
      const M = window.TVXLive._;
      const fit = [
        [320, 170, [20, 0, 380, 235]], [320, 170, [0, 0, 600, 300]], [400, 170, [230, 25, 820, 190]],
        [320, 170, [5, 10, 175, 100]], [170, 320, [0, 0, 290, 310]], [301, 99, [0, 0, 800, 600]],
      ].map(([W, H, v]) => { const r = M.fitView(W, H, v); return [Number(r.s.toFixed(4)), r.x, r.y]; });
      const arrows = [['', '↑'], ['↑ x', '↑'], ['↑   x', '↓'], ['↓x', '↓'], ['abc', '↓'], ['a'.repeat(40), '↑']]
        .map(([s, a]) => M.wbArrow(s, a));
      const amounts = ['', ' ', '0', '5', ' 12 ', '-3', '2.5', 'abc', '1e3'].map(M.winAmount);
      const cards = [];
      for (let i = 0; i < 130; i++) cards.push({ uniqueId: 'u' + i, giftId: 1, totalCoins: i < 120 ? 50 + i : 0, count: i < 120 ? 1 : 49 });
      cards.push({ uniqueId: 'c', giftId: 2, count: 70 });
      const shown = M.stackCards(cards, 50);
      const rules = [];
      const added = [M.addCountdownRule(rules, 5655), M.addCountdownRule(rules, '5655'), M.addCountdownRule(rules, 6064)];
      let hist = [];
      for (let i = 1; i <= 21; i++) hist = M.auctionEntry(hist, { topic: 'e' + i, topSenders: i === 21 ? [] : [{ nickname: 'n' + i, coins: i }] }, Date.UTC(2026, 0, i));
      const clamp = [[' 7 ', 1, 30, 6], ['', 1, 30, 6], ['99', 1, 30, 6], ['2.6', 1, 30, 6], ['x', 0, 59, 0]].map((a) => M.clampInt(...a));
      const wbInt = [['7', 1, 30, 6], ['2.5', 1, 30, 6], ['', 2, 120, 5], ['500', 2, 120, 5]].map((a) => M.wbInt(...a));
      const bases = ['http://127.0.0.1:9000', 'http://localhost:8687/', 'http://127.0.0.1:9000/ov', 'javascript:alert(1)//',
        'http://evil.example:8687', 'https://127.0.0.1:1', 'http://127.0.0.1:1/"x', ''].map(M.overlayBaseOf);
      return { bases, fit, arrows, amounts, n: shown.length, first: shown[0].totalCoins, min: Math.min(...shown.map((c) => c.totalCoins || c.count)),
        added, rules, hist: [hist.length, hist[0].topic, hist[0].top, hist[19].topic, hist[1].top, hist[0].date], clamp, wbInt,
        skip: M.cleanSkipRows('2, 3;x\t4' + '5'.repeat(50)).length };
    });
    assert.deepEqual(out.bases, ['http://127.0.0.1:9000', 'http://localhost:8687', 'http://127.0.0.1:9000/ov', 'http://127.0.0.1:8687',
      'http://127.0.0.1:8687', 'http://127.0.0.1:8687', 'http://127.0.0.1:8687', 'http://127.0.0.1:8687']);
    // s = min(W/w, H/h); shift = ((W - w s)/2 - x s, (H - h s)/2 - y s), rounded.
    assert.deepEqual(out.fit, [
      [0.7234, 8, 0], [0.5333, 0, 5], [0.4878, -112, 26],
      [1.7, 3, -17], [0.5862, 0, 69], [0.165, 85, 0],
    ]);
    assert.deepEqual(out.arrows, ['↑ ', 'x', '↓ x', 'x', '↓ abc', ('↑ ' + 'a'.repeat(40)).slice(0, 40)]);
    assert.deepEqual(out.amounts, [0, 0, 0, 5, 12, 0, 0, 0, 0]);
    assert.equal(out.n, 100);
    assert.equal(out.first, 169);
    assert.ok(out.min >= 50);
    assert.deepEqual(out.added, [true, false, true]);
    assert.deepEqual(out.rules, [{ giftId: '5655', mode: 'add', seconds: 10 }, { giftId: '6064', mode: 'add', seconds: 10 }]);
    assert.deepEqual(out.hist, [20, 'e21', [], 'e2', [{ name: 'n20', coins: 20 }], '2026-01-21T00:00:00.000Z']);
    assert.deepEqual(out.clamp, [7, 6, 30, 3, 0]);
    assert.deepEqual(out.wbInt, [7, 6, 5, 120]);
    assert.equal(out.skip, 40);
    await r.context.close();
  });
});

describe('page', () => {
  test('cards, miniatures fitted to their boxes, port-taken banner; screenshots in both languages', async () => {
    const h = await helper({ snap: { overlayOk: false } });
    await inBothLanguages(h, async (r, lang) => {
      const { page } = r;
      const cards = await page.$$eval('.tvxl-ovcard', (els) => els.map((e) => [e.dataset.news, e.style.getPropertyValue('--i'), e.querySelector('.tvxl-ov-url').value]));
      assert.equal(cards.length, 11);
      assert.deepEqual(cards[0], ['overlay:win', '0', `http://127.0.0.1:${h.port}/overlay.html`]);
      assert.deepEqual(cards[10].slice(0, 2), ['overlay:spin', '10']);
      const frames = await page.$$eval('.tvxl-ov-mini iframe', (fs) => fs.map((f) => [f.getAttribute('src'), f.getAttribute('sandbox'), f.tabIndex, f.getAttribute('loading')]));
      assert.equal(frames[0][0], `http://127.0.0.1:${h.port}/overlay.html`);
      assert.equal(frames[1][0], `http://127.0.0.1:${h.port}/coinTop.html?preview=1`);
      assert.deepEqual(frames[1].slice(1), ['allow-scripts allow-same-origin', -1, 'lazy']);
      // The Top Gift miniature shows its view scaled to the box.
      const fitted = await page.$eval('.tvxl-ovcard[data-ov="coinTop"] .tvxl-ov-mini', (box) => {
        const m = /translate\((-?\d+)px, (-?\d+)px\) scale\(([\d.]+)\)/.exec(box.querySelector('iframe').style.transform);
        const r = window.TVXLive._.fitView(box.clientWidth, box.clientHeight, window.TVXLive._.OVERLAYS.find((o) => o.id === 'coinTop').view);
        return [m && [+m[1], +m[2], +(+m[3]).toFixed(4)], [r.x, r.y, +r.s.toFixed(4)], box.clientWidth > 320];
      });
      assert.deepEqual(fitted[0], fitted[1]);
      assert.ok(fitted[2]);
      const banner = await page.$eval('.tvxl-banner-err', (e) => e.textContent);
      assert.equal(banner, lang === 'th'
        ? 'พอร์ต Overlay ถูกโปรแกรมอื่นใช้งานอยู่ — Overlay จะยังไม่แสดงผลจนกว่าจะปิดโปรแกรมนั้นแล้วเปิด TORVEX ใหม่'
        : 'The overlay port is used by another program — overlays stay blank until you close it and restart TORVEX');
      // The miniatures show the helper's pages (a placeholder here).
      await waitFrame(page, /\/overlay\.html$/, 'overlay');
      await waitFrame(page, /\/coinTop\.html\?preview=1$/, 'coinTop preview');
      await page.evaluate(() => document.fonts.ready);
      await shot(page, `overlays-page-${lang}.png`);
      assert.deepEqual(r.errors, []);
      // The large preview: never enlarged, with the size hint.
      await page.click('.tvxl-ovcard[data-ov="countdown"] .tvxl-ov-mini');
      await page.waitForSelector('.tvxl-ov-big .tvxl-ov-fit iframe');
      await waitIn(page, () => document.querySelector('.tvxl-ov-big .tvxl-ov-fit').style.height !== '');
      const big = await page.$eval('.tvxl-ov-big', (d) => [d.querySelector('iframe').style.transform, d.querySelector('.tvxl-hint').textContent]);
      assert.equal(big[0], 'scale(1)');
      assert.match(big[1], /600 × 260$/);
      await finish(r, `overlays-preview-${lang}.png`);
    });
  });

  test('Top Gift style: config at once, overlay.sync 200 ms later (frozen clock)', async () => {
    const h = await helper();
    h.ov.coinTop = [{ nickname: 'Alice', uniqueId: 'alice', coins: 500, avatar: 'javascript:alert(1)' }, { uniqueId: 'bob', coins: 20 }];
    const r = await openOverlays(h, { clock: true });
    const { page } = r;
    await openDialog(page, 'coinTop');
    await page.waitForSelector('.tvxl-ov-rank-r');
    const rows = await page.$$eval('.tvxl-ov-rank-r', (rs) => rs.map((r) => [r.textContent, !!r.querySelector('img')]));
    assert.deepEqual(rows, [['#1Alice500', false], ['#2bob20', false]]);
    const configs = h.count('config');
    const syncs = h.count('overlay.sync');
    await page.click('.tvxl-ovdlg .tvxl-seg button[data-v="style2"]');
    const cfg = await h.waitCmd('config', configs + 1);
    assert.equal(cfg.args.preset.coinTop.theme, 'style2');
    // The sync waits on the module's clock: nothing until 200 ms have passed on it.
    await waitIn(page, () => window.__clock.log.includes(200));
    await page.evaluate(() => window.__clock.advance(199));
    assert.equal(h.count('overlay.sync'), syncs);
    await page.evaluate(() => window.__clock.advance(1));
    await h.waitCmd('overlay.sync', syncs + 1);
    assert.equal(h.count('config'), configs + 1);
    await finish(r, 'overlays-cointop-th.png');
  });

  test('Wish Board: typing syncs only on blur; arrows; the 51st row cannot be added', async () => {
    const h = await helper();
    await inBothLanguages(h, async (r, lang) => {
      const { page } = r;
      await page.evaluate(() => window.TVXLive._.edit((d) => {
        d.wishBoard.items = Array.from({ length: 49 }, (_, i) => ({ id: 'r' + i, gift: '5655', text: i === 1 ? 'hidden' : '', kind: ['help', 'troll', 'x'][i % 3], color: '', hidden: i === 1 }));
      }));
      await openDialog(page, 'wishBoard');
      assert.equal(await page.textContent('.tvxl-wb-count'), lang === 'th' ? 'แสดง 0 จาก 49 แถว' : 'Showing 0 of 49 rows');
      const syncs = h.count('overlay.sync');
      const text = page.locator('.tvxl-wb-row').first().locator('.tvxl-wb-text');
      await text.pressSequentially('abc');
      // The count follows the typing (the dialog is not redrawn while typing).
      assert.equal(await page.textContent('.tvxl-wb-count'), lang === 'th' ? 'แสดง 1 จาก 49 แถว' : 'Showing 1 of 49 rows');
      // The quiet edit reaches the helper with `config`; no sync while the field has the focus.
      await waitConfig(h, (p) => p.wishBoard?.items?.[0]?.text === 'abc');
      assert.equal(h.count('overlay.sync'), syncs);
      await text.blur();
      await h.waitCmd('overlay.sync', syncs + 1);
      // Arrows: ↑ in front, ↑ again removes it, ↓ replaces ↑.
      const arrowText = async (a) => {
        await page.locator('.tvxl-wb-row').first().locator('.tvxl-wb-arrow', { hasText: a }).click();
        return page.evaluate(() => window.TVXLive._.activeData().wishBoard.items[0].text);
      };
      assert.equal(await arrowText('↑'), '↑ abc');
      assert.equal(await arrowText('↓'), '↓ abc');
      assert.equal(await arrowText('↓'), 'abc');
      // Row 50 can be added, then the button is disabled.
      await page.click('.tvxl-wb-add');
      await page.click('.tvxl-gw-tile');
      await waitIn(page, () => window.TVXLive._.activeData().wishBoard.items.length === 50);
      await waitIn(page, () => document.querySelector('.tvxl-wb-add')?.disabled === true);
      assert.equal(await page.evaluate(() => document.activeElement.classList.contains('tvxl-wb-text')), true);
      await page.click('.tvxl-wb-add', { force: true });
      assert.equal(await page.$$eval('.tvxl-gw', (x) => x.length), 0);
      assert.equal(await page.evaluate(() => window.TVXLive._.activeData().wishBoard.items.length), 50);
      await page.evaluate(() => document.activeElement.blur());
      await finish(r, `overlays-wishboard-${lang}.png`);
    });
  });

  test('Gift Stack: threshold 50 and at most 100 cards; delete sends the card key', async () => {
    const h = await helper();
    h.ov.cards = Array.from({ length: 140 }, (_, i) => ({ uniqueId: 'u' + i, giftId: 5655, nickname: 'N' + i, giftName: 'Rose', count: 1, totalCoins: i < 110 ? 50 + i : 49 }));
    const r = await openOverlays(h);
    const { page } = r;
    await page.evaluate(() => window.TVXLive._.edit((d) => { d.giftStack.baseThreshold = 50; }));
    await openDialog(page, 'giftStack');
    await page.waitForSelector('.tvxl-ov-card');
    const names = await page.$$eval('.tvxl-ov-card b', (bs) => bs.map((b) => b.textContent));
    assert.equal(names.length, 100);
    assert.equal(names[0], 'N109');
    assert.ok(!names.includes('N110') && !names.includes('N9'));
    const deletes = h.count('giftStack.delete');
    await page.locator('.tvxl-ov-card').first().locator('button').click();
    const del = await h.waitCmd('giftStack.delete', deletes + 1);
    assert.deepEqual(del.args, { key: 'u109_5655' });
    await finish(r, 'overlays-giftstack-th.png');
  });

  test('Countdown: a second rule for the same gift is not added', async () => {
    const h = await helper();
    const r = await openOverlays(h, { lang: 'en' });
    const { page } = r;
    await openDialog(page, 'countdown');
    for (let i = 0; i < 2; i++) {
      await page.click('.tvxl-ov-addrule');
      await page.fill('.tvxl-gw input[type=search]', '5655');
      await page.press('.tvxl-gw input[type=search]', 'Enter');
      await page.waitForSelector('.tvxl-gw', { state: 'detached' });
    }
    await waitIn(page, () => document.querySelectorAll('.tvxl-ov-rule').length === 1);
    assert.deepEqual(await page.evaluate(() => window.TVXLive._.activeData().countdown.giftRules), [{ giftId: '5655', mode: 'add', seconds: 10 }]);
    await page.click('.tvxl-ovdlg .tvxl-ov-run .tvxl-btn');
    const start = await h.waitCmd('countdown.start');
    assert.deepEqual(start.args, { hours: 0, minutes: 5, seconds: 0 });
    await waitIn(page, () => document.querySelector('.tvxl-ov-cdleft').textContent === '5:00');
    await finish(r, 'overlays-countdown-en.png');
  });

  test('Special Event: a finished event without senders, and the 21st drops the oldest', async () => {
    const h = await helper();
    const old = Array.from({ length: 20 }, (_, i) => ({ date: new Date(Date.UTC(2026, 0, 20 - i)).toISOString(), topic: 'old' + (20 - i), top: [{ name: 'p', coins: 1 }] }));
    const r = await openOverlays(h, { storage: { 'tvxl.auctionHistory': old } });
    const { page } = r;
    await openDialog(page, 'auction');
    h.emit('auction-done', { topic: 'Final', topSenders: [] });
    await waitIn(page, () => document.querySelector('.tvxl-ov-hist-r b')?.textContent === 'Final');
    assert.equal(await page.$eval('.tvxl-ov-hist-r', (e) => e.children[1].textContent), 'ไม่มีผู้เข้าร่วม');
    const hist = await page.evaluate(() => JSON.parse(localStorage.getItem('tvxl.auctionHistory')).map((e) => e.topic));
    assert.equal(hist.length, 20);
    assert.equal(hist[0], 'Final');
    assert.equal(hist[19], 'old2');
    // Starting needs the switch on and a topic; only the third press sends, with the draft.
    const start = '.tvxl-ovdlg .tvxl-ov-run .tvxl-btn';
    await page.click(start);
    await page.click('.tvxl-ovdlg .tvxl-ov-sw .tvxl-switch');
    await page.click(start);
    await page.fill('.tvxl-ovdlg .tvxl-ovdlg-l input[type=text]', 'Boss prize');
    await page.click(start);
    const sent = await h.waitCmd('auction.start');
    assert.deepEqual(sent.args, { topic: 'Boss prize', imagePath: '', minutes: 5, seconds: 0 });
    await waitIn(page, () => !!document.querySelector('.tvxl-ovdlg .tvxl-ov-run .tvxl-chip-live'));
    assert.equal(h.count('auction.start'), 1);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('tvxl.auctionDraft')).topic), 'Boss prize');
    await finish(r, 'overlays-auction-th.png');
  });

  test('WIN: "+" with 0 or a blank amount does nothing and clears; a typed amount is sent', async () => {
    const h = await helper();
    await inBothLanguages(h, async (r, lang) => {
      const { page } = r;
      await openDialog(page, 'win');
      const adds = h.count('win.add');
      for (const v of ['0', '', ' ', '-2', '1.5']) {
        await page.fill('.tvxl-win-amt', v);
        await page.click('.tvxl-win-addn');
        assert.equal(await page.inputValue('.tvxl-win-amt'), '');
      }
      await page.fill('.tvxl-win-amt', '7');
      await page.click('.tvxl-win-subn');
      const sent = await h.waitCmd('win.add', adds + 1);
      assert.deepEqual(sent.args, { delta: -7 });
      assert.equal(h.count('win.add'), adds + 1);
      await page.click('.tvxl-win-plus');
      await h.waitCmd('win.add', adds + 2);
      await waitIn(page, (v) => document.querySelector('.tvxl-win-score b').textContent === v, String(h.ov.win.currentScore));
      await finish(r, `overlays-win-${lang}.png`);
    });
  });

  test('Gift Jar, Heart FX and Spin Roulette dialogs draw; Coin Mission runs only after a successful start', async () => {
    let refuse = true;
    const h = await helper({ answers: { 'mission.start': () => (refuse ? { ok: false, error: 'busy' } : { ok: true }) } });
    h.ov.jar = { pieces: 42, senders: 2, top: [{ n: 'Alice', c: 120.4 }, { n: '', c: 3 }] };
    const r = await openOverlays(h, { lang: 'en' });
    const { page } = r;
    await openDialog(page, 'giftJar');
    await waitIn(page, () => document.querySelectorAll('.tvxl-ov-jar .tvxl-ov-rank-r').length === 2);
    assert.deepEqual(await page.$$eval('.tvxl-ov-jar .tvxl-ov-rank-r', (rs) => rs.map((r) => r.textContent)), ['#1Alice120', '#2-3']);
    assert.equal(await page.$eval('.tvxl-ovdlg .tvxl-btn-primary', (b) => b.disabled), true);
    await shot(page, 'overlays-giftjar-en.png');
    await closeDialogs(page);
    await openDialog(page, 'heartFx');
    await page.click('.tvxl-ovdlg .tvxl-btn-primary');
    await h.waitCmd('heartFx.test');
    await shot(page, 'overlays-heartfx-en.png');
    await closeDialogs(page);
    // The Spin Roulette settings are the wheel list.
    await openDialog(page, 'spin');
    await page.waitForSelector('.tvxl-ovdlg .tvxl-wheels .tvxl-wl-new');
    await closeDialogs(page);
    await openDialog(page, 'mission');
    const title = '.tvxl-ovdlg .tvxl-ovdlg-l input[type=text]';
    const start = '.tvxl-ovdlg .tvxl-ov-run .tvxl-btn';
    await page.fill(title, '');
    await page.press(title, 'Tab');
    await page.click(start); // no title: refused on the page
    await page.fill(title, 'Reach the goal');
    await page.press(title, 'Tab');
    await page.click(start); // refused by the helper: still idle
    const first = await h.waitCmd('mission.start');
    assert.equal(first.args.title, 'Reach the goal');
    assert.deepEqual([first.args.goal, first.args.minutes, first.args.seconds], [1000, 5, 0]);
    await page.evaluate(() => window.TVXLive._.request('health'));
    assert.equal(await page.$('.tvxl-ovdlg .tvxl-ov-run .tvxl-chip-live'), null);
    refuse = false;
    await page.click(start);
    await h.waitCmd('mission.start', 2);
    await page.waitForSelector('.tvxl-ovdlg .tvxl-ov-run .tvxl-chip-live');
    h.emit('mission-done', { success: true });
    await page.waitForSelector('.tvxl-ovdlg .tvxl-ov-run .tvxl-chip-live', { state: 'detached' });
    assert.equal(h.count('mission.start'), 2);
    await finish(r, 'overlays-mission-en.png');
  });
});
