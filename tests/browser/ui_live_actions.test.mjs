// The Action & Event page, the ServerTap fields and the Spin Roulette wheel editor in Chromium,
// against the fake helper: the dialogs' rules (required fields, clamping, the picture limit, type
// defaults), event descriptions, chips, deleting, the test buttons and their countdown, the
// ServerTap settings reaching `config`, the wheel editor's save rules. Screenshots of each.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import zlib from 'node:zlib';
import { screenshotDir } from './lib/harness.mjs';
import { liveSuite, openLive, waitIn, helperPool } from './lib/live_page.mjs';

const ui = liveSuite();
const helper = helperPool();
const shot = async (page, name) => {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(screenshotDir(), name) });
};

const FIXTURE = {
  actions: [
    { id: 'a1', type: 'key', name: 'Jump', command: '{space}', holdMs: 40, gapMs: 30, image: '' },
    { id: 'a2', type: 'mc', name: 'Creeper', command: '/summon creeper ~ ~ ~\ndelay 1000\n/say boom {username}', image: '' },
    { id: 'a3', type: 'key', name: 'Combo', command: '{1}{2}{3}{4}{5}{6}{7}{8}{9}{0}{F1}{F2}{F3}', image: '' },
  ],
  events: [
    { id: 'e1', type: 'gift', condition: '5655', immediateActions: ['a1'], randomActions: ['a2', 'a3'], enabled: true },
    { id: 'e2', type: 'like', condition: 50, immediateActions: ['a1'], randomActions: [] },
    { id: 'e3', type: 'chat_cmd', command: '!jump', cooldown: 10, immediateActions: ['a1'], randomActions: [], enabled: false },
    { id: 'e4', type: 'win_add', condition: '7934', winAmount: 3, immediateActions: [], randomActions: [] },
  ],
  mission: { title: 'Boss', goal: 100, minutes: 1, seconds: 0, successActions: ['a1', 'a2'], failActions: ['a1'] },
  spinRoulettes: [
    { id: 'w1', name: 'Lucky', triggers: [{ id: 't1', type: 'gift', giftId: '5655' }, { id: 't2', type: 'follow', enabled: false }],
      items: [{ id: 'i1', type: 'action', actionId: 'a1' }, { id: 'i2', type: 'win', value: 5 }, { id: 'i3', type: 'win', value: -2 }] },
    { id: 'w2', name: 'Jumps only', triggers: [{ id: 't3', type: 'chat_cmd', command: '#go', cooldown: 5 }], items: [{ id: 'i4', type: 'action', actionId: 'a1' }] },
  ],
};

// The app open on a page with the fixture in the active preset.
async function openWith(h, o = {}) {
  const opened = await openLive(ui.browser, ui.srv, { helper: h, ...o });
  const { page } = opened;
  await waitIn(page, () => window.TVXLive._.st.presetsLoaded && window.TVXLive.authed && window.TVXLive._.st.gifts.length > 0);
  if (o.fixture !== false) {
    await page.evaluate((fx) => window.TVXLive._.edit((d) => Object.assign(d, JSON.parse(JSON.stringify(fx)))), FIXTURE);
    // The edit's `config` push is delayed; a test counting pushes from here must not see it late.
    await until(() => h.cmds.some((c) => c.cmd === 'config' && c.args.preset && Array.isArray(c.args.preset.events)
      && c.args.preset.events.some((e) => e.id === 'e1')), 'the fixture pushed to the helper');
  }
  await page.evaluate(() => window.__toasts = []);
  await page.evaluate(() => {
    const real = window.TVX.toast;
    window.TVX.toast = (m, k) => { window.__toasts.push(String(m)); return real(m, k); };
  });
  if (o.go !== false) {
    await page.evaluate(() => go('actions'));
    await page.waitForSelector('.tvxl-page-actions .tvxl-act-list');
  }
  return opened;
}
// Waits on a condition in this process (the fake helper's records); the deadline only bounds a hang.
async function until(fn, what, ms = 15_000) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}
const data = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.TVXLive._.activeData())));
const toasts = (page) => page.evaluate(() => window.__toasts.slice());
const dlg = '.tvxl-backdrop:not(.out) .tvxl-dlg';

// A PNG of about `bytes` bytes (stored, not compressed, so the size is what we ask for).
function png(bytes) {
  const crcTable = Array.from({ length: 256 }, (_, n) => { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; return c >>> 0; });
  const crc = (buf) => { let c = 0xffffffff; for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, body) => { const len = Buffer.alloc(4); len.writeUInt32BE(body.length); const tb = Buffer.concat([Buffer.from(type), body]); const c = Buffer.alloc(4); c.writeUInt32BE(crc(tb)); return Buffer.concat([len, tb, c]); };
  const side = Math.max(1, Math.floor(Math.sqrt(bytes / 3)));
  const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(side, 0); ihdr.writeUInt32BE(side, 4); ihdr[8] = 8; ihdr[9] = 2;
  const raw = Buffer.alloc((side * 3 + 1) * side);
  for (let i = 0; i < raw.length; i++) raw[i] = (i * 7919) & 0xff;
  for (let y = 0; y < side; y++) raw[y * (side * 3 + 1)] = 0;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw, { level: 0 })), chunk('IEND', Buffer.alloc(0))]);
}

describe('Action & Event page', () => {
  test('rows, event descriptions for every type, chips, switched-off events', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openWith(h);
    const rows = await page.$$eval('.tvxl-act-row', (r) => r.map((x) => [x.querySelector('b').textContent, x.querySelector('.tvxl-chip').textContent, x.querySelector('code').textContent]));
    assert.deepEqual(rows, [
      ['Jump', 'กดปุ่ม', '{space}'],
      ['Creeper', 'ServerTap', '/summon creeper ~ ~ ~ …'],
      ['Combo', 'กดปุ่ม', '{1}{2}{3}{4}{5}{6}{7}{8}{9}{0}{F1}{F2}{F3}'.slice(0, 40) + ' …'],
    ]);
    const desc = await page.evaluate(() => [
      { type: 'gift', condition: '5655' }, { type: 'gift', condition: '999' },
      { type: 'win_add', condition: '7934', winAmount: 3 }, { type: 'win_minus', condition: '5655' },
      { type: 'like', condition: 50 }, { type: 'like_shared', condition: 1000 },
      { type: 'follow' }, { type: 'share' }, { type: 'join' },
      { type: 'chat_cmd', command: '!jump', cooldown: 0 }, { type: 'chat_cmd', command: '!go', cooldown: 15 },
      { type: 'mystery' },
    ].map((e) => window.TVXLive._.eventDesc(e)));
    assert.deepEqual(desc, [
      '🎁 ของขวัญ: กุหลาบ (1 เหรียญ)', '🎁 ของขวัญ: ID 999',
      '🏆 เพิ่มคะแนน Win +3: Galaxy (1,000 เหรียญ)', '❌ ลดคะแนน Win -1: กุหลาบ (1 เหรียญ)',
      '❤️ กดหัวใจ (นับต่อคน): ทุก 50 ครั้ง', '🤝 หัวใจรวมทั้งไลฟ์: ทุก 1,000 ใจ',
      '👤 กดติดตาม', '🔄 แชร์ไลฟ์', '🚪 เข้าห้องไลฟ์',
      '💬 คำสั่งในแชท (เช่น !jump): !jump', '💬 คำสั่งในแชท (เช่น !jump): !go · คูลดาวน์ 15s',
      'mystery',
    ]);
    const evRows = await page.$$eval('.tvxl-ev-row', (r) => r.map((x) => ({
      desc: x.querySelector('.tvxl-ae-desc').textContent,
      chips: Array.from(x.querySelectorAll('.tvxl-chip')).map((c) => c.textContent + (c.classList.contains('tvxl-chip-purple') ? '/p' : '')),
      off: x.classList.contains('off'),
      icon: x.querySelector('.tvxl-ae-ic use').getAttribute('href'),
    })));
    assert.deepEqual(evRows, [
      { desc: '🎁 ของขวัญ: กุหลาบ (1 เหรียญ)', chips: ['⚡ Jump', '🎲 Creeper/p', '🎲 Combo/p'], off: false, icon: '#tvxl-i-gift' },
      { desc: '❤️ กดหัวใจ (นับต่อคน): ทุก 50 ครั้ง', chips: ['⚡ Jump'], off: false, icon: '#tvxl-i-heart' },
      { desc: '💬 คำสั่งในแชท (เช่น !jump): !jump · คูลดาวน์ 10s', chips: ['⚡ Jump'], off: true, icon: '#tvxl-i-chat' },
      { desc: '🏆 เพิ่มคะแนน Win +3: Galaxy (1,000 เหรียญ)', chips: [], off: false, icon: '#tvxl-i-trophy' },
    ]);
    // The switch changes only `enabled`, and the helper hears of it.
    const before = h.count('config');
    await page.click('.tvxl-ev-row[data-id="e3"] .tvxl-switch');
    await h.waitCmd('config', before + 1);
    const e3 = (await data(page)).events.find((e) => e.id === 'e3');
    assert.deepEqual(e3, { ...FIXTURE.events[2], enabled: true });
    assert.equal(await page.$eval('.tvxl-ev-row[data-id="e3"]', (r) => r.classList.contains('off')), false);
    assert.equal(h.cmds.filter((c) => c.cmd === 'config').pop().args.preset.events.find((e) => e.id === 'e3').enabled, true);
    // Without a preset the page says so.
    await page.evaluate(() => { const M = window.TVXLive._; M.st.presets = []; M.st.activeId = null; M.refresh('all'); });
    await page.waitForSelector('.tvxl-page-actions .tvxl-empty');
    assert.equal(await page.textContent('.tvxl-page-actions .tvxl-empty p'), 'ยังไม่มี Preset — กด "ใหม่" เพื่อสร้าง');
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('action dialog: required fields, clamping, the 256 KB picture, edit replaces', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openWith(h);
    await page.click('.tvxl-act-card .tvxl-add');
    await page.waitForSelector(`${dlg} textarea`);
    assert.equal(await page.textContent(`${dlg} .tvxl-dlg-h h3`), 'เพิ่ม Action');
    // Blank name or command: refused, nothing stored.
    await page.fill(`${dlg} textarea`, '   ');
    await page.fill(`${dlg} input[type=text]`, 'Dash');
    await page.click(`${dlg} .tvxl-btn-primary`);
    await waitIn(page, () => window.__toasts.length === 1);
    assert.deepEqual(await toasts(page), ['กรอกชื่อและคำสั่งให้ครบ']);
    assert.equal((await data(page)).actions.length, 3);
    // Hold and gap are whole numbers in 0..2000.
    await page.fill(`${dlg} textarea`, '  {shift}{w}  ');
    const [hold, gap] = await page.$$(`${dlg} input[type=number]`);
    assert.deepEqual([await hold.inputValue(), await gap.inputValue()], ['40', '30']);
    await hold.fill('5000');
    await gap.fill('-7.6');
    // Pictures: one over 256 KB is refused, a small one is kept.
    for (const [size, ok] of [[300 * 1024, false], [20 * 1024, true]]) {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`${dlg} .tvxl-imgpick .tvxl-btn`)]);
      await chooser.setFiles({ name: 'p.png', mimeType: 'image/png', buffer: png(size) });
      if (ok) await page.waitForSelector(`${dlg} img.tvxl-imgpick-v`);
      else await waitIn(page, () => window.__toasts.length === 2);
    }
    assert.equal((await toasts(page))[1], 'รูปใหญ่เกินไป (สูงสุด 256 KB)');
    await page.click(`${dlg} .tvxl-btn-primary`);
    await waitIn(page, () => window.TVXLive._.activeData().actions.length === 4);
    const added = (await data(page)).actions[3];
    assert.match(added.id, /^[0-9a-z]{9}$/);
    assert.match(added.image, /^data:image\/png;base64,/);
    assert.deepEqual({ ...added, id: 0, image: 0 }, { id: 0, type: 'key', name: 'Dash', command: '{shift}{w}', holdMs: 2000, gapMs: 0, image: 0 });
    await page.waitForSelector('.tvxl-act-row:nth-child(4) .tvxl-ae-ic img');
    // Editing as ServerTap: the key timings go, the same id is replaced in place.
    await page.click('.tvxl-act-row:nth-child(4) .tvxl-edit');
    await page.waitForSelector(`${dlg} .tvxl-seg`);
    assert.equal(await page.textContent(`${dlg} .tvxl-dlg-h h3`), 'แก้ไข Action');
    await page.click(`${dlg} .tvxl-seg button[data-v="mc"]`);
    assert.equal(await page.$$eval(`${dlg} input[type=number]`, (x) => x.length), 0);
    assert.equal(await page.getAttribute(`${dlg} textarea`, 'placeholder'), '/say Hi {username}\ndelay 1000');
    await page.click(`${dlg} .tvxl-imgpick .tvxl-btn-ghost`);
    await page.fill(`${dlg} textarea`, '/say hi\n/say {playername}');
    await page.click(`${dlg} .tvxl-btn-primary`);
    await waitIn(page, () => window.TVXLive._.activeData().actions[3].type === 'mc');
    assert.deepEqual({ ...(await data(page)).actions[3], id: 0 }, { id: 0, type: 'mc', name: 'Dash', command: '/say hi\n/say {playername}', image: '' });
    assert.equal((await data(page)).actions.length, 4);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('event dialog: type defaults, required gift / command / actions, a WIN event without actions', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openWith(h);
    await page.click('.tvxl-ev-card .tvxl-add');
    await page.waitForSelector(`${dlg} select`);
    // A new event starts as a gift event with the cheapest gift (ties by name).
    assert.equal(await page.textContent(`${dlg} .tvxl-giftpick .tvxl-gp-name`), 'GG');
    const form = () => page.evaluate((sel) => Array.from(document.querySelectorAll(sel + ' .tvxl-field')).map((f) => {
      const c = f.querySelector('input, .tvxl-giftpick');
      const label = f.querySelector('.tvxl-label').textContent;
      return c && c.tagName === 'INPUT' ? label + '=' + c.value : label;
    }), dlg);
    const cases = [
      ['like', ['ประเภท Event', 'ทุกๆ กี่ครั้งที่คนเดียวกดหัวใจ=50']],
      ['like_shared', ['ประเภท Event', 'ทุกๆ กี่หัวใจ (ยอดรวมทั้งไลฟ์)=100']],
      ['win_add', ['ประเภท Event', 'ของขวัญที่เป็นเงื่อนไข', 'จำนวนคะแนน=1']],
      ['chat_cmd', ['ประเภท Event', 'คำสั่งที่ผู้ชมพิมพ์=!jump', 'คูลดาวน์ต่อคน (วินาที)=0']],
      ['follow', ['ประเภท Event']],
    ];
    for (const [type, fields] of cases) {
      await page.selectOption(`${dlg} select`, type);
      assert.deepEqual((await form()).filter((f) => !f.startsWith('⚡') && !f.startsWith('🎲')), fields, type);
    }
    assert.equal(await page.evaluate(() => window.TVXLive._.eventForType({ type: 'like', condition: 50 }, 'gift').condition), '6064');
    // No action chosen: refused for a follow event.
    await page.click(`${dlg} .tvxl-btn-primary`);
    await waitIn(page, () => window.__toasts.length === 1);
    // An emptied chat command is refused; clamped cooldown on save.
    await page.selectOption(`${dlg} select`, 'chat_cmd');
    await page.fill(`${dlg} input[type=text]`, '  ');
    await page.fill(`${dlg} input[type=number]`, '99999');
    await page.click(`${dlg} .tvxl-achip >> nth=0`);
    await page.click(`${dlg} .tvxl-btn-primary`);
    await waitIn(page, () => window.__toasts.length === 2);
    assert.deepEqual(await toasts(page), ['เลือก Action อย่างน้อย 1 อย่าง', 'ใส่คำสั่งแชทก่อน']);
    await page.fill(`${dlg} input[type=text]`, ' !Dance ');
    // Random chips: Combo, then Jump (the order of choice is kept).
    await page.click(`${dlg} .tvxl-field:nth-last-child(1) .tvxl-achip >> nth=2`);
    await page.click(`${dlg} .tvxl-field:nth-last-child(1) .tvxl-achip >> nth=0`);
    await page.click(`${dlg} .tvxl-btn-primary`);
    await waitIn(page, () => window.TVXLive._.activeData().events.length === 5);
    const saved = (await data(page)).events[4];
    assert.deepEqual({ ...saved, id: 0 }, { id: 0, type: 'chat_cmd', command: '!Dance', cooldown: 3600, immediateActions: ['a1'], randomActions: ['a3', 'a1'], enabled: true });
    // A WIN event needs a gift but no action.
    await page.click('.tvxl-ev-card .tvxl-add');
    await page.waitForSelector(`${dlg} select`);
    await page.selectOption(`${dlg} select`, 'win_minus');
    await page.click(`${dlg} .tvxl-btn-primary`);
    await waitIn(page, () => window.TVXLive._.activeData().events.length === 6);
    assert.deepEqual({ ...(await data(page)).events[5], id: 0 }, { id: 0, type: 'win_minus', condition: '6064', winAmount: 1, immediateActions: [], randomActions: [], enabled: true });
    // Without any gift in the catalogue a gift event cannot be saved.
    await page.evaluate(() => { window.TVXLive._.st.gifts = []; });
    await page.click('.tvxl-ev-card .tvxl-add');
    await page.waitForSelector(`${dlg} select`);
    await page.click(`${dlg} .tvxl-achip >> nth=0`);
    await page.click(`${dlg} .tvxl-btn-primary`);
    await waitIn(page, () => window.__toasts.length === 3);
    assert.equal((await toasts(page))[2], 'เลือกของขวัญก่อน');
    assert.equal((await data(page)).events.length, 6);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('deleting asks first; an action leaves every event and wheel', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openWith(h);
    // Cancelled: nothing changes.
    await page.click('.tvxl-act-row[data-id="a1"] .tvxl-del');
    await page.waitForSelector(`${dlg} .tvxl-confirm-text`);
    assert.deepEqual([await page.textContent(`${dlg} h3`), await page.textContent(`${dlg} .tvxl-confirm-text`), await page.textContent(`${dlg} .tvxl-btn-danger`)], ['ลบ Action', 'ลบ "Jump"?', 'ลบ']);
    await page.click(`${dlg} .tvxl-btn-ghost`);
    await waitIn(page, () => !document.querySelector('.tvxl-backdrop:not(.out)'));
    assert.equal((await data(page)).actions.length, 3);
    // Confirmed: gone from the list, from every event and from the wheel's slots.
    await page.click('.tvxl-act-row[data-id="a1"] .tvxl-del');
    await page.click(`${dlg} .tvxl-btn-danger`);
    await waitIn(page, () => window.TVXLive._.activeData().actions.length === 2 && !document.querySelector('.tvxl-act-row[data-id="a1"]'));
    const d = await data(page);
    assert.deepEqual(d.events.map((e) => [e.id, e.immediateActions, e.randomActions]), [['e1', [], ['a2', 'a3']], ['e2', [], []], ['e3', [], []], ['e4', [], []]]);
    assert.deepEqual(d.spinRoulettes[0].items.map((i) => i.id), ['i2', 'i3']);
    assert.deepEqual([d.mission.successActions, d.mission.failActions], [['a2'], []]);
    await page.evaluate(() => window.TVXLive._.openWheels());
    assert.equal(await page.$eval('.tvxl-wl-entry[data-id="w2"] .tvxl-wl-test', (b) => b.disabled), true);
    assert.equal(await page.$eval('.tvxl-wl-entry[data-id="w1"] .tvxl-wl-test', (b) => b.disabled), false);
    await page.keyboard.press('Escape');
    // An event left without actions is still listed.
    assert.equal(await page.$$eval('.tvxl-ev-row', (r) => r.length), 4);
    await page.click('.tvxl-ev-row[data-id="e2"] .tvxl-del');
    await page.waitForSelector(`${dlg} .tvxl-confirm-text`);
    assert.deepEqual([await page.textContent(`${dlg} h3`), await page.textContent(`${dlg} .tvxl-confirm-text`)], ['ลบ Event', 'ลบ Event นี้?']);
    await page.click(`${dlg} .tvxl-btn-danger`);
    await waitIn(page, () => window.TVXLive._.activeData().events.length === 3 && document.querySelectorAll('.tvxl-ev-row').length === 3);
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

describe('the log of runs', () => {
  test('each run is one log line with the viewer and the trigger; a burst becomes one line', async () => {
    for (const [lang, rose, likes] of [['en', 'Rose', 'Likes'], ['th', 'กุหลาบ', 'หัวใจ']]) {
      const h = await helper({ token: 't' });
      const { page, errors } = await openWith(h, { lang, go: false });
      await page.evaluate(() => go('live'));
      await page.waitForSelector('.tvxl-page-live .tvxl-log');
      const rows = () => page.$$eval('.tvxl-log-row.t-action', (r) => r.map((x) => x.querySelector('.tvxl-log-text').textContent));
      // Through the channel, as the helper announces it.
      h.emit('action-run', { event: 'e1', user: 'ann', actions: ['a1', 'a3'], steps: 2 });
      await waitIn(page, () => document.querySelectorAll('.tvxl-log-row.t-action').length === 1);
      // A burst of one event for one viewer is one line; another viewer or event has its own.
      await page.evaluate(() => {
        const M = window.TVXLive._;
        for (let i = 0; i < 5; i++) M.onActionRun({ event: 'e1', user: 'bo', actions: ['a1', 'a2'], steps: 2 });
        M.onActionRun({ event: 'e2', user: 'bo', actions: ['a1'], steps: 1 });
        M.onActionRun({ event: 'gone', user: 'cy', actions: ['a1', 'zz'], steps: 2 });
      });
      await waitIn(page, () => document.querySelectorAll('.tvxl-log-row.t-action').length === 4);
      assert.deepEqual(await rows(), [
        `ann: ${rose} → Jump, Combo`,
        `bo: ${rose} → Jump, Creeper ×5`,
        `bo: ${likes} → Jump`,
        'cy: Action → Jump, zz',
      ]);
      // Bad records are ignored.
      await page.evaluate(() => { const M = window.TVXLive._; M.onActionRun(null); M.onActionRun({ event: 'e1' }); });
      h.emit('action-run', 'x');
      h.emit('action-run', { event: 'e2', user: 'dee', actions: ['a1'], steps: 1 });
      await waitIn(page, () => document.querySelectorAll('.tvxl-log-row.t-action').length === 5);
      assert.equal((await rows())[4], `dee: ${likes} → Jump`);
      assert.deepEqual(errors, []);
      await page.context().close();
    }
  });
});

describe('testing an action', () => {
  test('test now sends action.test; the countdown fires at 0 and a cancel at 2 sends nothing', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openWith(h, { clock: true });
    await page.click('.tvxl-act-row[data-id="a2"] .tvxl-test-now');
    const sent = await h.waitCmd('action.test');
    assert.deepEqual(sent.args, { action: { type: 'mc', name: 'Creeper', command: FIXTURE.actions[1].command, holdMs: 40, gapMs: 30 } });
    const clock = (ms) => page.evaluate((n) => window.__clock.advance(n), ms);
    // Cancelled at 2.
    await page.click('.tvxl-act-row[data-id="a1"] .tvxl-test-4s');
    await page.waitForSelector(`${dlg} .tvxl-count-n`);
    assert.equal(await page.textContent(`${dlg} p`), 'คำสั่ง "Jump" จะทำงานในอีก');
    const counts = [await page.textContent(`${dlg} .tvxl-count-n`)];
    for (let i = 0; i < 2; i++) { await clock(1000); counts.push(await page.textContent(`${dlg} .tvxl-count-n`)); }
    assert.deepEqual(counts, ['4', '3', '2']);
    await page.click(`${dlg} .tvxl-btn-ghost`);
    await clock(10_000);
    assert.equal(await page.evaluate(() => window.__clock.timers.filter((t) => t.ms === 1000).length), 0);
    // Run to the end: the dialog closes and the action fires once.
    await page.click('.tvxl-act-row[data-id="a1"] .tvxl-test-4s');
    await page.waitForSelector(`${dlg} .tvxl-count-n`);
    await clock(3000);
    assert.equal(await page.textContent(`${dlg} .tvxl-count-n`), '1');
    await clock(1000);
    const fired = await h.waitCmd('action.test', 2);
    assert.deepEqual(fired.args.action, { type: 'key', name: 'Jump', command: '{space}', holdMs: 40, gapMs: 30 });
    await waitIn(page, () => !document.querySelector('.tvxl-backdrop:not(.out)'));
    assert.equal(h.count('action.test'), 2);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('with the helper down keys go through the host; a ServerTap action says the system is not ready', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openWith(h);
    await page.evaluate(() => {
      window.__keys = [];
      const host = window.__TVX_HOST__;
      const real = host.invoke.bind(host);
      host.invoke = (name, args) => { if (name === 'live_send_keys') window.__keys.push(args); return real(name, args); };
      host.mockLive = { running: false, ready: false, lastError: 'down' };
    });
    h.drop();
    await waitIn(page, () => !window.TVXLive.authed);
    await page.click('.tvxl-act-row[data-id="a3"] .tvxl-test-now');
    await page.click('.tvxl-act-row[data-id="a2"] .tvxl-test-now');
    await waitIn(page, () => window.__keys.length === 1 && window.__toasts.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__keys), [{ keys: FIXTURE.actions[2].command }]);
    assert.deepEqual(await toasts(page), ['ระบบไลฟ์ยังไม่พร้อม']);
    // The host's refusal is shown as it is.
    await page.evaluate(() => {
      const host = window.__TVX_HOST__;
      const real = host.invoke.bind(host);
      host.invoke = (name, args) => (name === 'live_send_keys' ? Promise.reject(new Error('key injection busy')) : real(name, args));
    });
    await page.click('.tvxl-act-row[data-id="a1"] .tvxl-test-now');
    await waitIn(page, () => window.__toasts.length === 2);
    assert.equal((await toasts(page))[1], 'key injection busy');
    assert.equal(h.count('action.test'), 0);
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

describe('ServerTap fields', () => {
  test('defaults, a hidden key, a change reaches config without a preset save, export without the key', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openWith(h, { go: false });
    await page.evaluate(() => {
      window.__saves = 0;
      const real = window.TVX.api;
      window.TVX.api = (p, b) => { if (p === '/tvx/presets/save') window.__saves++; return real(p, b); };
    });
    await page.evaluate(() => go('settings'));
    await page.waitForSelector('.tvxl-servertap input[name=playerName]');
    const fields = await page.$$eval('.tvxl-servertap .tvxl-field', (fs) => fs.map((f) => [f.querySelector('.tvxl-label').textContent, f.querySelector('input').type, f.querySelector('input').value]));
    assert.deepEqual(fields, [
      ['URL ของ ServerTap', 'url', 'http://localhost:4567/v1/server/exec'],
      ['Key (ค่า key ใน config ของ ServerTap)', 'password', 'change_me'],
      ['ชื่อผู้เล่น ({playername})', 'text', ''],
    ]);
    // A save the start-up itself asked for (a normalised preset) must be over before counting.
    await page.waitForFunction(() => window.TVXLive._.st.presets.length > 0 && window.TVXLive._.st.presets.every((p) => !p._dirty) && window.TVXLive._.pendingSaves() === 0);
    const saves = await page.evaluate(() => window.__saves);
    await page.fill('.tvxl-servertap input[name=playerName]', 'Steve');
    await page.fill('.tvxl-servertap input[name=serverTapKey]', 's3cret');
    await page.fill('.tvxl-servertap input[name=serverTapUrl]', '  https://mc.example:4567/v1/server/exec  ');
    await page.press('.tvxl-servertap input[name=serverTapUrl]', 'Tab');
    const want = { playerName: 'Steve', serverTapUrl: 'https://mc.example:4567/v1/server/exec', serverTapKey: 's3cret' };
    const lastSettings = () => { const c = h.cmds.filter((x) => x.cmd === 'config').pop(); return c && JSON.stringify(c.args.settings); };
    await until(() => lastSettings() === JSON.stringify(want), 'config with the new ServerTap settings');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tvxl.settings')));
    assert.deepEqual([stored.playerName, stored.serverTapUrl, stored.serverTapKey], [want.playerName, want.serverTapUrl, want.serverTapKey]);
    assert.equal(await page.evaluate(() => window.__saves), saves);
    // The backup carries the address and the player, never the key; restoring keeps this key.
    const doc = await page.evaluate(() => window.TVXLive.exportAll());
    assert.deepEqual([doc.settings.serverTapUrl, doc.settings.playerName, 'serverTapKey' in doc.settings, JSON.stringify(doc).includes('s3cret')], [want.serverTapUrl, 'Steve', false, false]);
    await page.evaluate(() => window.TVXLive.importAll({ presets: [], settings: { serverTapUrl: 'http://127.0.0.1:4567/v1/server/exec' + 'x'.repeat(400), playerName: 'A'.repeat(60), serverTapKey: 'theirs' } }));
    const s = await page.evaluate(() => window.TVXLive._.st.settings);
    assert.deepEqual([s.serverTapUrl.length, s.playerName, s.serverTapKey], [300, 'A'.repeat(40), 's3cret']);
    // An address elsewhere over plain http is flagged (the key would travel in the clear).
    await page.evaluate(() => go('settings'));
    await page.fill('.tvxl-servertap input[name=serverTapUrl]', 'http://192.168.1.9:4567/v1/server/exec');
    await page.press('.tvxl-servertap input[name=serverTapUrl]', 'Tab');
    await page.waitForSelector('.tvxl-servertap .tvxl-st-warn:not([hidden])');
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

describe('ServerTap certificate', () => {
  for (const lang of ['th', 'en']) {
    test(`an https server's certificate: checked, shown, trusted with its address, dropped for another address, ${lang}`, async () => {
      const pem = '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n';
      const fp = 'AB:CD:' + '00:'.repeat(29) + 'EF';
      const h = await helper({ token: 't', answers: { 'servertap.certificate': () => ({ ok: true, data: { pem, fingerprint: fp } }) } });
      const { page, errors } = await openWith(h, { go: false, lang });
      await page.evaluate(() => go('settings'));
      await page.waitForSelector('.tvxl-servertap input[name=serverTapUrl]');
      // Plain http on this computer: no certificate to trust.
      assert.equal(await page.$eval('.tvxl-st-cert', (e) => e.hidden), true);
      await page.fill('.tvxl-servertap input[name=serverTapUrl]', 'https://mc.example:4567/v1/server/exec');
      await page.press('.tvxl-servertap input[name=serverTapUrl]', 'Tab');
      await page.waitForSelector('.tvxl-st-cert:not([hidden]) .tvxl-btn');
      await page.click('.tvxl-st-cert .tvxl-btn:first-child');
      await page.waitForSelector('.tvxl-st-fp');
      assert.match(await page.textContent('.tvxl-st-fp'), new RegExp(fp));
      const asked = h.cmds.find((c) => c.cmd === 'servertap.certificate');
      assert.deepEqual(asked.args, { url: 'https://mc.example:4567/v1/server/exec' });
      await page.evaluate(() => document.fonts.ready);
      await page.locator('.tvxl-servertap').screenshot({ path: path.join(screenshotDir(), `servertap-certificate-${lang}.png`) });
      await page.click('.tvxl-st-cert .tvxl-btn.primary, .tvxl-st-cert .tvxl-btn:nth-child(2)');
      const lastSettings = () => { const c = h.cmds.filter((x) => x.cmd === 'config').pop(); return c && c.args.settings; };
      await until(() => (lastSettings() || {}).serverTapCert === pem, 'config with the trusted certificate');
      // Another address: the trust stays with the first one and is not sent.
      await page.fill('.tvxl-servertap input[name=serverTapUrl]', 'https://other.example:4567/v1/server/exec');
      await page.press('.tvxl-servertap input[name=serverTapUrl]', 'Tab');
      await until(() => { const s = lastSettings(); return s && s.serverTapUrl.startsWith('https://other') && !('serverTapCert' in s); }, 'config without it');
      assert.deepEqual(errors, []);
      await page.context().close();
    });
  }
});

describe('Spin Roulette wheels', () => {
  test('the list, a new wheel through the editor, quick and typed WIN values, test', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openWith(h, { go: false });
    // Chat commands of a wheel are always readable from the chat; the status line (tables).
    const got = await page.evaluate(() => ['spin', '#go', '', '   ', ' /x ', '.a', '!ok', 'y'.repeat(45)].map((c) => window.TVXLive._.wheelCommand(c)));
    assert.deepEqual(got, ['!spin', '#go', '!spin', '!spin', '/x', '.a', '!ok', '!' + 'y'.repeat(39)]);
    const texts = await page.evaluate(() => [[false, 3], [true, 0], [true, 4], [true, 3], [true, 1]].map(([on, n]) => window.TVXLive._.wheelStatus(on, n).text));
    assert.deepEqual(texts, ['ยังไม่ได้เปิดว่าให้หมุนเมื่อไหร่', 'ยังไม่มีช่องในวงล้อ', '4 ช่อง · โอกาสออกช่องละ 25%', '3 ช่อง · โอกาสออกช่องละ 33.3%', '1 ช่อง · โอกาสออกช่องละ 100%']);
    await page.evaluate(() => window.TVXLive._.openWheels());
    await page.waitForSelector('.tvxl-wl-entry[data-id="w1"]');
    const entry = await page.$eval('.tvxl-wl-entry[data-id="w1"]', (e) => Array.from(e.querySelectorAll('.tvxl-wl-line')).map((l) => Array.from(l.querySelectorAll('.tvxl-chip')).map((c) => c.textContent + (c.classList.contains('tvxl-chip-red') ? '/r' : c.classList.contains('tvxl-chip-green') ? '/g' : ''))));
    assert.deepEqual(entry, [['กุหลาบ'], ['Jump', '+5 Win/g', '-2 Win/r']]);
    await page.click('.tvxl-wl-entry[data-id="w1"] .tvxl-wl-test');
    assert.deepEqual((await h.waitCmd('spin.test')).args, { spinId: 'w1' });
    // A new wheel: the proposed name, then the editor on it.
    await page.click('.tvxl-wl-new');
    const prompt = page.locator(dlg).last().locator('input[type=text]');
    assert.equal(await prompt.inputValue(), 'วงล้อ 3');
    await prompt.press('Enter');
    await page.waitForSelector('.tvxl-wheeled .tvxl-we-status');
    const ed = '.tvxl-wheeled';
    const status = () => page.textContent(`${ed} .tvxl-we-status`);
    assert.equal(await status(), 'ยังไม่ได้เปิดว่าให้หมุนเมื่อไหร่');
    assert.equal(await page.textContent(`${ed} .tvxl-we-addgift`), 'เลือกของขวัญ');
    // Typing a count into the switched-off like line switches it on.
    await page.fill(`${ed} .tvxl-we-line[data-kind="like"] input`, '30');
    assert.equal(await page.getAttribute(`${ed} .tvxl-we-line[data-kind="like"] .tvxl-switch`, 'aria-checked'), 'true');
    assert.equal(await status(), 'ยังไม่มีช่องในวงล้อ');
    // Follow on and off again: nothing stored for it. Chat typed without a prefix.
    await page.click(`${ed} .tvxl-we-line[data-kind="follow"] .tvxl-we-sentence`);
    assert.equal(await page.getAttribute(`${ed} .tvxl-we-line[data-kind="follow"] .tvxl-switch`, 'aria-checked'), 'true');
    await page.click(`${ed} .tvxl-we-line[data-kind="follow"] .tvxl-switch`);
    await page.fill(`${ed} .tvxl-we-line[data-kind="chat_cmd"] input`, 'spin');
    await page.press(`${ed} .tvxl-we-line[data-kind="chat_cmd"] input`, 'Tab');
    await page.waitForSelector(`${ed} .tvxl-we-line[data-kind="chat_cmd"] .tvxl-we-sub`);
    // Quick 5 twice leaves no 5; typed 5 twice gives two slots, and quick 5 then removes both.
    const quick = (v) => page.click(`${ed} .tvxl-wchip:text-is("${v}")`);
    const slots = () => page.$$eval(`${ed} .tvxl-slot`, (x) => x.map((e) => e.textContent));
    await quick('+5');
    await quick('+5');
    assert.deepEqual(await slots(), []);
    // From the keyboard: the redraw keeps the focus on the same control.
    await page.focus(`${ed} .tvxl-wchip:text-is("+3")`);
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => [document.activeElement.textContent, document.activeElement.classList.contains('on')]), ['+3', true]);
    await page.keyboard.press('Enter');
    assert.deepEqual(await slots(), []);
    for (let i = 0; i < 2; i++) {
      await page.fill(`${ed} .tvxl-we-other`, '5');
      await page.press(`${ed} .tvxl-we-other`, 'Enter');
    }
    assert.deepEqual(await slots(), ['+5 Win', '+5 Win']);
    assert.equal(await page.$eval(`${ed} .tvxl-wchip:text-is("+5")`, (b) => b.classList.contains('on')), true);
    await quick('+5');
    assert.deepEqual(await slots(), []);
    // Zero and out-of-range numbers: zero is ignored, the rest clamped.
    for (const v of ['0', '-2000000']) { await page.fill(`${ed} .tvxl-we-other`, v); await page.click(`${ed} .tvxl-we-addwin`); }
    await quick('-10');
    await page.click(`${ed} .tvxl-achip:has-text("Creeper")`);
    await page.click(`${ed} .tvxl-achip:has-text("Jump")`);
    // Actions first in the page's order, then WIN values in the order added.
    assert.deepEqual(await slots(), ['Jump', 'Creeper', '-1000000 Win', '-10 Win']);
    assert.equal(await status(), '4 ช่อง · โอกาสออกช่องละ 25%');
    await page.click(`${ed} .tvxl-slot:has-text("-1000000") button`);
    assert.equal(await status(), '3 ช่อง · โอกาสออกช่องละ 33.3%');
    // A number typed but not added is added by the save.
    await page.fill(`${ed} .tvxl-we-other`, '7');
    await page.fill(`${ed} input[maxlength="40"] >> nth=0`, '  ');
    await page.click(`${ed} .tvxl-we-save`);
    await waitIn(page, () => !document.querySelector('.tvxl-wheeled'));
    const w = (await data(page)).spinRoulettes[2];
    assert.equal(w.name, 'วงล้อ 3');
    assert.deepEqual(w.triggers.map(({ id, ...x }) => x), [
      { type: 'like', enabled: true, count: 30 },
      { type: 'chat_cmd', enabled: true, command: '!spin', cooldown: 0 },
    ]);
    assert.deepEqual(w.items.map(({ id, ...x }) => x), [
      { type: 'action', actionId: 'a2' }, { type: 'action', actionId: 'a1' }, { type: 'win', value: -10 }, { type: 'win', value: 7 },
    ]);
    await page.waitForSelector(`.tvxl-wl-entry[data-id="${w.id}"] .tvxl-wl-test:not([disabled])`);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test('editing a stored wheel: switched-off triggers stay, gifts, cancel stores nothing', async () => {
    const h = await helper({ token: 't' });
    const { page, errors } = await openWith(h, { go: false });
    await page.evaluate(() => window.TVXLive._.openWheels());
    await page.click('.tvxl-wl-entry[data-id="w1"] .tvxl-wl-edit');
    const ed = '.tvxl-wheeled';
    await page.waitForSelector(`${ed} .tvxl-we-status`);
    assert.equal(await page.textContent(`${ed} .tvxl-we-addgift`), 'เพิ่มของขวัญ');
    // Cancel: nothing stored.
    await page.click(`${ed} .tvxl-wchip:text-is("+1")`);
    await page.click(`${ed} .tvxl-dlg-f .tvxl-btn-ghost`);
    await waitIn(page, () => !document.querySelector('.tvxl-wheeled'));
    assert.deepEqual((await data(page)).spinRoulettes[0], FIXTURE.spinRoulettes[0]);
    // Gifts: add one through the gift window (on again), then switch the whole line off.
    await page.click('.tvxl-wl-entry[data-id="w1"] .tvxl-wl-edit');
    await page.waitForSelector(`${ed} .tvxl-we-status`);
    await page.click(`${ed} .tvxl-we-addgift`);
    await page.fill('.tvxl-gw input[type=search]', 'Galaxy');
    await page.press('.tvxl-gw input[type=search]', 'Enter');
    await waitIn(page, () => document.querySelectorAll('.tvxl-wheeled .tvxl-we-gift').length === 2);
    await page.click(`${ed} .tvxl-we-line:first-of-type .tvxl-switch`);
    assert.equal(await page.$$eval(`${ed} .tvxl-we-gift.off`, (x) => x.length), 2);
    // The stored follow trigger was off and stays stored, off; the name is renamed.
    await page.fill(`${ed} input[maxlength="40"] >> nth=0`, 'Lucky 2');
    await page.click(`${ed} .tvxl-we-save`);
    await waitIn(page, () => !document.querySelector('.tvxl-wheeled'));
    const w = (await data(page)).spinRoulettes[0];
    assert.equal(w.name, 'Lucky 2');
    assert.deepEqual(w.triggers.map((x) => [x.type, x.giftId || null, x.enabled]), [['gift', '5655', false], ['gift', '7934', false], ['follow', null, false]]);
    assert.deepEqual(w.items, FIXTURE.spinRoulettes[0].items);
    // No trigger on: the list says it is not set.
    await page.waitForSelector('.tvxl-wl-entry[data-id="w1"] .tvxl-error');
    // Deleting a wheel asks first.
    await page.click('.tvxl-wl-entry[data-id="w2"] .tvxl-wl-del');
    const confirm = page.locator(dlg).last();
    assert.deepEqual([await confirm.locator('h3').textContent(), await confirm.locator('.tvxl-confirm-text').textContent()], ['ลบวงล้อ', 'ลบวงล้อ "Jumps only"?']);
    await confirm.locator('.tvxl-btn-danger').click();
    await waitIn(page, () => window.TVXLive._.activeData().spinRoulettes.length === 1 && !document.querySelector('.tvxl-wl-entry[data-id="w2"]'));
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

describe('screenshots', () => {
  for (const lang of ['th', 'en']) {
    test(`Action & Event page, its dialogs, the wheel editor and the ServerTap card, ${lang}`, async () => {
      const h = await helper({ token: 't' });
      const { page, errors } = await openWith(h, { lang });
      await shot(page, `live-actions-${lang}.png`);
      await page.click('.tvxl-act-row[data-id="a2"] .tvxl-edit');
      await page.waitForSelector(`${dlg} textarea`);
      await shot(page, `live-actions-action-dialog-${lang}.png`);
      await page.keyboard.press('Escape');
      await page.click('.tvxl-ev-row[data-id="e1"] .tvxl-edit');
      await page.waitForSelector(`${dlg} .tvxl-giftpick`);
      await shot(page, `live-actions-event-dialog-${lang}.png`);
      await page.keyboard.press('Escape');
      await page.click('.tvxl-act-row[data-id="a1"] .tvxl-test-4s');
      await page.waitForSelector(`${dlg} .tvxl-count-n`);
      await shot(page, `live-actions-countdown-${lang}.png`);
      await page.keyboard.press('Escape');
      await page.evaluate(() => window.TVXLive._.openWheels());
      await page.waitForSelector('.tvxl-wl-entry');
      await shot(page, `live-wheels-${lang}.png`);
      await page.click('.tvxl-wl-entry[data-id="w1"] .tvxl-wl-edit');
      await page.waitForSelector('.tvxl-wheeled .tvxl-we-status');
      await shot(page, `live-wheel-editor-${lang}.png`);
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await page.evaluate(() => go('settings'));
      const card = await page.waitForSelector('.tvxl-servertap');
      await card.scrollIntoViewIfNeeded();
      await shot(page, `live-servertap-${lang}.png`);
      assert.deepEqual(errors, []);
      await page.context().close();
    });
  }
});
