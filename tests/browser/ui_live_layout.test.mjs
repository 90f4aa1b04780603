// The live pages at the window's default size (1280 × 780) in both languages: no text is cut
// (clipped, ended in "…" or clamped) except the stream title, whose whole text is its tooltip.
// Screenshots of every page and tab go to test-results/screenshots as live-layout-*.png.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { screenshotDir } from './lib/harness.mjs';
import { liveSuite, openLive, waitIn, helperPool } from './lib/live_page.mjs';

const ui = liveSuite();
const helper = helperPool();

const FIXTURE = {
  actions: [
    { id: 'a1', type: 'key', name: 'Jump', command: '{space}' },
    { id: 'a2', type: 'mc', name: 'Creeper', command: '/summon creeper ~ ~ ~' },
  ],
  events: [
    { id: 'e1', type: 'gift', condition: '5655', immediateActions: ['a1'], randomActions: ['a2'] },
    { id: 'e2', type: 'follow', immediateActions: ['a2'], enabled: false },
    { id: 'e3', type: 'chat_cmd', command: '!jump', cooldown: 5, immediateActions: ['a1'] },
  ],
};
const PAGES = [['live'], ['actions'], ['overlays'], ['tts', 'tts'], ['tts', 'sai'], ['tts', 'alert'], ['tts', 'pad']];

// Every visible text of the page that does not show whole.
function cutTexts() {
  const out = [];
  for (const el of document.querySelectorAll('.live-host *')) {
    if (el.closest('iframe, input, select, textarea, option')) continue;
    const text = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
    if (!text || !el.getClientRects().length) continue;
    const cs = getComputedStyle(el);
    if (cs.visibility === 'hidden') continue;
    const wide = el.scrollWidth > el.clientWidth + 1 && cs.overflowX !== 'visible';
    const tall = el.scrollHeight > el.clientHeight + 1 && cs.overflowY !== 'visible';
    const titled = el.matches('.tvxl-f-time .tvxl-fig-s') && el.title === text;
    if ((wide || tall) && !titled) out.push(`${el.tagName.toLowerCase()}.${el.className}: ${text.slice(0, 40)}`);
  }
  return out;
}

test('the live pages at 1280 × 780 cut no text, in Thai and in English', async () => {
  const found = {};
  for (const lang of ['th', 'en']) {
    const h = await helper({ token: 't' });
    const { page, errors } = await openLive(ui.browser, ui.srv, { lang, helper: h, viewport: { width: 1280, height: 780 } });
    await waitIn(page, () => window.TVXLive._.st.presetsLoaded && window.TVXLive.authed && window.TVXLive._.st.gifts.length > 0);
    await page.evaluate((fx) => window.TVXLive._.edit((d) => Object.assign(d, fx)), FIXTURE);
    h.emit('stats', { viewers: 1234, peakViewers: 5678, diamonds: 98765, gifts: 321, likes: 45678, chats: 910, follows: 12, shares: 34, joins: 567, title: 'A long stream title that goes on and on past its tile', startedAt: new Date(Date.now() - 3_723_000).toISOString() });
    h.setStatus({ state: 'connected', username: 'demo.live', message: '' });
    await waitIn(page, () => window.TVXLive._.st.stats.viewers === 1234);
    for (const [name, tab] of PAGES) {
      if (tab) await page.evaluate((id) => window.TVXLive.ttsTab(id), tab);
      await page.evaluate((n) => go(n), name);
      await page.waitForSelector(`.tvxl-page-${name} .tvxl-card`);
      // A tab change repaints in the next frame: measure the page it draws, not the one before.
      await waitIn(page, () => !window.TVXLive._.repaintPending());
      if (tab) assert.equal(await page.$eval('.tvxl-tabs .on', (b) => [...b.parentElement.children].indexOf(b)), ['tts', 'sai', 'alert', 'pad'].indexOf(tab));
      await page.evaluate(() => document.fonts.ready);
      // The pages fit their one-line labels in the next frames; measure after them.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const shotName = `live-layout-${name}${tab ? '-' + tab : ''}-${lang}.png`;
      await page.screenshot({ path: path.join(screenshotDir(), shotName), fullPage: true });
      // The whole page, not only what the window shows at first.
      const cut = await page.evaluate(cutTexts);
      if (cut.length) found[`${name}${tab ? ':' + tab : ''} (${lang})`] = cut;
    }
    assert.deepEqual(errors, []);
    await page.context().close();
  }
  assert.deepEqual(found, {});
});

test('a switched-off event dims what it says, not its own switch and buttons', async () => {
  const h = await helper({ token: 't' });
  const { page, errors } = await openLive(ui.browser, ui.srv, { helper: h, viewport: { width: 1280, height: 780 } });
  await waitIn(page, () => window.TVXLive._.st.presetsLoaded && window.TVXLive.authed);
  await page.evaluate((fx) => window.TVXLive._.edit((d) => Object.assign(d, fx)), FIXTURE);
  await page.evaluate(() => go('actions'));
  await page.waitForSelector('.tvxl-ev-row.off');
  // The opacity an element is drawn with: its own times its ancestors'.
  const seen = await page.$eval('.tvxl-ev-row.off', (row) => {
    const drawn = (el) => { let o = 1; for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity); return Math.round(o * 100) / 100; };
    return { text: drawn(row.querySelector('.tvxl-ae-main')), buttons: [...row.querySelectorAll('.tvxl-btn, .tvxl-switch')].map(drawn) };
  });
  assert.ok(seen.text < 0.6, 'the text is dimmed');
  assert.ok(seen.buttons.length >= 3);
  assert.deepEqual(seen.buttons, seen.buttons.map(() => 1));
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('a Smart AI number that is clamped shows the value kept', async () => {
  const h = await helper({ token: 't' });
  const { page, errors } = await openLive(ui.browser, ui.srv, { helper: h });
  await waitIn(page, () => window.TVXLive._.st.presetsLoaded && window.TVXLive.authed);
  await page.evaluate(() => { window.TVXLive.ttsTab('sai'); go('tts'); });
  await page.waitForSelector('.tvxl-page-tts input[type=number]');
  // [the field, typed, shown afterwards, kept in the settings]
  const cases = [
    ['input[type=number][min="5"][max="200"]', '999', '200', (s) => s.maxQueue],
    ['input[type=number][min="5"][max="200"]', '1', '5', (s) => s.maxQueue],
    ['input[type=number][min="10"][max="300"]', '5000', '300', (s) => s.chat.maxLen],
    ['input[type=number][min="0"]:not([max])', '-7', '0', (s) => s.gift.minCoins],
    ['input[type=number][min="0"]:not([max])', '25', '25', (s) => s.gift.minCoins],
  ];
  for (const [sel, typed, shown, kept] of cases) {
    // Typed and left in one go, on the field as it is then (a repaint may replace it later).
    const after = await page.evaluate(([s, v]) => {
      const el = document.querySelector(s);
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
      return el.value;
    }, [sel, typed]);
    assert.equal(after, shown, `${sel} ← ${typed}`);
    const stored = await page.evaluate(() => window.TVXLive._.st.settings.smartAi);
    assert.equal(String(kept(stored)), shown, `${sel} ← ${typed} (stored)`);
  }
  assert.deepEqual(errors, []);
  await page.context().close();
});
