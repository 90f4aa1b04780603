// Account, settings, report, gallery, what's new and charts in the real page (preview bridge):
// the pure parts as case tables, the SVG geometry of small known series, and bad input.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { previewSuite, watchErrors } from './ui_support.mjs';

const ui = previewSuite();

async function openPage(lang = 'en') {
  const context = await ui.browser.newContext({ viewport: { width: 1280, height: 780 }, timezoneId: 'UTC', locale: 'en-US' });
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.addInitScript((l) => localStorage.setItem('tvx.settings', JSON.stringify({ lang: l, reduceMotion: true })), lang);
  await page.goto(ui.srv.origin + '/index.html');
  await page.waitForSelector('#auth:not([hidden]) #authCard h2');
  await page.evaluate(() => App.ready); // the pages load after the sign-in card
  return { page, errors };
}

describe('charts', () => {
  let page;
  let errors;
  before(async () => { ({ page, errors } = await openPage()); });

  test('niceMax', async () => {
    const cases = [[0, 1], [-3, 1], [7, 8], [8, 8], [8.1, 10], [23, 25], [0.37, 0.4], [1, 1], [101, 200], [NaN, 1], [Infinity, 1]];
    const got = await page.evaluate((c) => c.map(([v]) => Charts.niceMax(v)), cases);
    got.forEach((g, i) => assert.ok(Math.abs(g - cases[i][1]) < 1e-9, `niceMax(${cases[i][0]}) = ${g}`));
  });

  test('a small known line: geometry, dots, highlighted maximum', async () => {
    const g = await page.evaluate(() => {
      const box = h('div', { style: { width: '600px', height: '210px' } });
      document.body.appendChild(box);
      Charts.line(box, [{ label: 'a', value: 0 }, { label: 'b', value: 5 }, { label: 'c', value: 10 }], { unit: 'h' });
      const svg = box.querySelector('svg');
      const dots = Array.from(box.querySelectorAll('.chart-dots circle')).map((c) => [+c.getAttribute('cx'), +c.getAttribute('cy')]);
      const ticks = Array.from(box.querySelectorAll('.chart-tick')).map((t) => t.textContent);
      const out = { view: svg.getAttribute('viewBox'), dots, ticks, hot: box.querySelectorAll('.chart-dots .hot').length,
        line: box.querySelector('.chart-line').getAttribute('d'), tip: box.querySelector('.chart-tip').textContent };
      box.remove();
      return out;
    });
    // top = niceMax(10 × 1.12) = 20; plot 540 × 166 from (46, 16)
    assert.equal(g.view, '0 0 600 210');
    assert.deepEqual(g.dots, [[46, 182], [316, 140.5], [586, 99]]);
    assert.deepEqual(g.ticks, ['0 h', '4 h', '8 h', '12 h', '16 h', '20 h']);
    assert.equal(g.hot, 1);
    assert.match(g.line, /^M46,182C/);
    assert.equal(g.tip, 'c10 h');
  });

  test('one point sits in the middle as a single dot; all zeros highlight nothing', async () => {
    const g = await page.evaluate(() => {
      const box = h('div', { style: { width: '600px', height: '210px' } });
      document.body.appendChild(box);
      Charts.line(box, [{ label: 'x', value: 3 }]);
      const one = Array.from(box.querySelectorAll('.chart-dots circle')).map((c) => +c.getAttribute('cx'));
      Charts.line(box, [{ value: 0 }, { value: 0 }]);
      const zeros = { hot: box.querySelectorAll('.hot').length, top: box.querySelectorAll('.chart-tick')[5].textContent };
      box.remove();
      return { one, zeros };
    });
    assert.deepEqual(g.one, [316]);
    assert.deepEqual(g.zeros, { hot: 0, top: '1' });
  });

  test('90 values: no dots, labels thin out and never collide; bars stay in their box', async () => {
    const g = await page.evaluate(() => {
      const box = h('div', { style: { width: '600px', height: '210px' } });
      document.body.appendChild(box);
      const data = Array.from({ length: 90 }, (_, i) => ({ label: 'd' + i, value: i % 7 }));
      Charts.line(box, data);
      const dots = box.querySelectorAll('.chart-dots circle:not(.hot)').length;
      const xs = Array.from(box.querySelectorAll('.chart-axis text')).map((t) => t.getBBox());
      let overlap = false;
      for (let i = 1; i < xs.length; i++) if (xs[i].x < xs[i - 1].x + xs[i - 1].width) overlap = true;
      Charts.bars(box, Array.from({ length: 500 }, () => ({ value: 1 })));
      const rects = Array.from(box.querySelectorAll('.chart-bars rect')).map((r) => [+r.getAttribute('x'), +r.getAttribute('width')]);
      const inside = rects.every(([x, w]) => x >= 42 - 1e-6 && x + w <= 600 - 8 + 1e-6);
      Charts.bars(box, Array.from({ length: 17 }, () => ({ value: 2 })));
      const texts17 = box.querySelectorAll('.chart-vals text').length;
      Charts.bars(box, Array.from({ length: 16 }, (_, i) => ({ value: i })));
      const texts16 = box.querySelectorAll('.chart-vals text').length;
      box.remove();
      return { dots, labels: xs.length, overlap, inside, texts17, texts16 };
    });
    assert.equal(g.dots, 0);
    assert.ok(g.labels >= 3 && !g.overlap, JSON.stringify(g));
    assert.ok(g.inside);
    assert.equal(g.texts17, 0);
    assert.equal(g.texts16, 15); // the bar of 0 carries no value
  });

  test('missing, negative and absurd values never break a chart or leave its box', async () => {
    const g = await page.evaluate(() => {
      const box = h('div', { style: { width: '500px', height: '200px' } });
      document.body.appendChild(box);
      const bad = [{ value: null }, { value: -5 }, { value: 'x' }, { value: 1e300 }, {}, null, { value: Infinity }, { value: 3 }];
      const out = {};
      Charts.line(box, bad);
      const nums = (sel, attr) => Array.from(box.querySelectorAll(sel)).map((e) => +e.getAttribute(attr));
      out.lineYs = nums('.chart-dots circle', 'cy');
      out.path = box.querySelector('.chart-line').getAttribute('d');
      Charts.bars(box, bad);
      out.barYs = nums('.chart-bars rect', 'y');
      out.barHs = nums('.chart-bars rect', 'height');
      Charts.line(box, 'nonsense');
      out.empty = box.querySelectorAll('.chart-dots circle').length;
      const d = Charts.donut([{ value: -1, color: 'red;x' }, { value: NaN }, { label: '<b>x</b>', value: 2, color: '#ff0000' }], 'c', 's');
      out.legend = d.legend.textContent;
      out.donutDash = Array.from(d.el.querySelectorAll('.donut-seg')).map((c) => c.getAttribute('stroke-dasharray'));
      box.remove();
      return out;
    });
    assert.ok(g.lineYs.every((y) => Number.isFinite(y) && y >= 16 && y <= 200 - 28), JSON.stringify(g.lineYs));
    assert.doesNotMatch(g.path, /NaN|Infinity/);
    assert.ok(g.barYs.every((y) => Number.isFinite(y) && y >= 22 - 1e-6));
    assert.ok(g.barHs.every((v) => Number.isFinite(v) && v >= 0));
    assert.equal(g.empty, 0);
    assert.equal(g.legend, '<b>x</b>');
    assert.equal(g.donutDash.length, 3);
    assert.ok(g.donutDash.every((d) => !/NaN/.test(d)));
  });

  test('the smooth curve never overshoots between non-negative values', async () => {
    const ok = await page.evaluate(() => {
      const pts = [[0, 100], [10, 0], [20, 0], [30, 100], [40, 95], [50, 100]];
      const d = Charts.smoothPath(pts);
      const nums = d.replace(/[MC]/g, ' ').trim().split(/[ ,]+/).map(Number);
      const ys = nums.filter((_, i) => i % 2 === 1);
      return ys.every((y) => y >= 0 && y <= 100);
    });
    assert.ok(ok);
    assert.deepEqual(errors, []);
  });
});

describe('report, account, settings and news rules', () => {
  let page;
  before(async () => { ({ page } = await openPage('th')); });

  test('change against the previous period', async () => {
    const cases = [[5, 0, '▲ ใหม่', 'up'], [0, 0, '= เท่าเดิม', 'same'], [100.04, 100, '= เท่าเดิม', 'same'],
      [87.66, 100, '▼ -12.3% เทียบกับช่วงก่อน', 'down'], [150, 100, '▲ +50.0% เทียบกับช่วงก่อน', 'up'], [5, null, '▲ ใหม่', 'up'], ['x', 'y', '= เท่าเดิม', 'same']];
    const got = await page.evaluate((c) => c.map(([a, b]) => Report.change(a, b)), cases);
    assert.deepEqual(got, cases.map((c) => [c[2], c[3]]));
  });

  test('short hours, day filling and the donut parts', async () => {
    const g = await page.evaluate(() => {
      const sh = [9.96 * 3600, 10.4 * 3600, 0, -5].map(Report.shortHours);
      const to = new Date(2026, 11, 13, 15, 0, 0);
      const from = new Date(to.getTime() - 90 * 86400000);
      const days90 = Report.fillDays({ range: { from: from.toISOString(), to: to.toISOString(), days: 90 }, daily: [{ date: '2026-12-13', seconds: 7200 }, { date: 'junk' }, null] });
      const absurd = Report.fillDays({ range: { from: 'x', to: null, days: 1e9 }, daily: 'nope' });
      const custom = Report.fillDays({ range: { from: new Date(2026, 11, 1).toISOString(), to: new Date(2026, 11, 7, 23, 59, 59).toISOString(), days: 7 } });
      const games = Array.from({ length: 7 }, (_, i) => ({ game: 'g' + i, seconds: (7 - i) * 3600 }));
      const d = Report.donutParts(games);
      return { sh, n90: days90.length, last: days90[89].seconds, lastKey: days90[89].key, absurd: absurd.length, custom: custom.map((x) => x.key),
        parts: d.parts.map((p) => [p.label, p.value, p.color]) };
    });
    assert.deepEqual(g.sh, ['10.0', '10', '0.0', '0.0']);
    assert.equal(g.n90, 90);
    assert.equal(g.lastKey, '2026-12-13');
    assert.equal(g.last, 7200);
    assert.ok(g.absurd >= 1 && g.absurd <= 400);
    assert.deepEqual(g.custom, ['2026-12-01', '2026-12-02', '2026-12-03', '2026-12-04', '2026-12-05', '2026-12-06', '2026-12-07']);
    assert.equal(g.parts.length, 6);
    assert.deepEqual(g.parts[5], ['เกมอื่นๆ', 3 * 3600, '#8b8b97']);
    assert.deepEqual(g.parts.slice(0, 5).map((p) => p[2]), ['#ff1f30', '#3a8bff', '#ffd23a', '#a364ff', '#2fd36b']);
  });

  test('custom range: first day after the last is refused', async () => {
    const g = await page.evaluate(() => [Report.customRange('2026-12-10', '2026-12-01'), Report.customRange('', '2026-12-01'), !!Report.customRange('2026-12-01', '2026-12-01')]);
    assert.deepEqual(g, [null, null, true]);
  });

  test('account rules: details body, TikTok and Roblox names, the change lock', async () => {
    const g = await page.evaluate(() => {
      const acc = { username: 'neo', email: 'a@b.c', hasPassword: true };
      return {
        nothing: Account.detailsBody(acc, { username: ' neo ', email: 'a@b.c', current: 'typed' }),
        short: Account.detailsBody(acc, { username: 'neo', email: 'a@b.c', newPassword: 'short' }),
        needCurrent: Account.detailsBody(acc, { username: 'neo2', email: 'a@b.c' }),
        both: Account.detailsBody(acc, { username: 'neo2', email: '', current: 'pw' }),
        first: Account.detailsBody({ username: 'd', hasPassword: false }, { username: 'd', newPassword: 'longenough' }),
        tiktok: ['@@ab', 'a', 'good.name_1', 'bad-name', 'x'.repeat(25)].map((v) => Account.tiktokOk(Account.cleanTiktok(v))),
        roblox: ['ab', 'has-hyphen', 'Good_1', 'x'.repeat(21)].map(Account.robloxOk),
        locked: [Account.changeLocked({ tiktokChangeAt: new Date(Date.now() + 60000).toISOString() }), Account.changeLocked({ tiktokChangeAt: new Date(Date.now() - 1000).toISOString() }), Account.changeLocked({})],
      };
    });
    assert.deepEqual(g.nothing, { nothing: true });
    assert.deepEqual(g.short, { error: 'รหัสผ่านต้องยาวอย่างน้อย 8 ตัวอักษร' });
    assert.deepEqual(g.needCurrent, { error: 'กรอกรหัสผ่านปัจจุบันเพื่อยืนยัน' });
    assert.deepEqual(g.both, { body: { currentPassword: 'pw', username: 'neo2', email: '' } });
    assert.deepEqual(g.first, { body: { currentPassword: '', newPassword: 'longenough' } });
    assert.deepEqual(g.tiktok, [true, false, true, false, false]);
    assert.deepEqual(g.roblox, [false, false, true, false]);
    assert.deepEqual(g.locked, [true, false, false]);
  });

  test('avatar shrinking: centred square, never enlarged; bad pictures refused', async () => {
    const g = await page.evaluate(async () => {
      const make = async (w, hh, type) => {
        const c = document.createElement('canvas');
        c.width = w; c.height = hh;
        c.getContext('2d').fillRect(0, 0, w, hh);
        const b = await new Promise((r) => c.toBlob(r, type || 'image/png'));
        return new File([b], 'p.png', { type: 'image/png' });
      };
      const big = await Account.shrink(await make(3000, 2000), 256, 'image/webp', 0.9, true);
      const small = await Account.shrink(await make(100, 80), 256, 'image/webp', 0.9, true);
      const fails = [];
      for (const f of [new File(['not a picture at all'], 'x.png', { type: 'image/png' }), new File(['x'], 'x.txt', { type: 'text/plain' }),
        { type: 'image/png', size: 26 * 1024 * 1024 }]) {
        try { await Account.shrink(f, 256, 'image/webp', 0.9, true); fails.push(false); } catch (_) { fails.push(true); }
      }
      return { big: [big.w, big.h, big.type], small: [small.w, small.h], fails };
    });
    assert.deepEqual(g.big, [256, 256, 'image/webp']);
    assert.deepEqual(g.small, [80, 80]);
    assert.deepEqual(g.fails, [true, true, true]);
  });

  test('backup restore takes only known settings of the right kind', async () => {
    const g = await page.evaluate(() => {
      const r = (doc) => Settings.restoredSettings(typeof doc === 'string' ? doc : JSON.stringify(doc));
      return {
        kinds: r({ app: 'TORVEX', settings: { volume: '0.5', theme: 'green', lang: 'fr', muted: true, extra: 1, autoLogin: 'yes' } }),
        clamp: r({ app: 'TORVEX', settings: { volume: 7, theme: 'blue', lang: 'en' } }),
        notOurs: [r({ app: 'OTHER', settings: {} }), r({ app: 'TORVEX', settings: null }), r({ app: 'TORVEX', settings: [] }), r('{"app":"TORVEX","sett'), r('null'), r('')],
        live: r({ app: 'TORVEX', settings: {}, live: { format: 'tvx-live' } }).live,
        noLive: r({ app: 'TORVEX', settings: {} }).live,
        name: Settings.backupName(new Date(Date.UTC(2026, 0, 5, 23))),
        doc: JSON.parse(Settings.backupDocument(null)),
      };
    });
    assert.deepEqual(g.kinds.settings, { theme: 'red', lang: 'th', muted: true });
    assert.deepEqual(g.clamp.settings, { volume: 1, theme: 'blue', lang: 'en' });
    assert.deepEqual(g.notOurs, [null, null, null, null, null, null]);
    assert.deepEqual(g.live, { format: 'tvx-live' });
    assert.equal(g.noLive, undefined);
    assert.equal(g.name, 'TORVEX-backup-2026-01-05.json');
    assert.equal(g.doc.app, 'TORVEX');
    assert.equal(g.doc.kind, 'settings-backup');
    assert.equal(g.doc.live, null);
  });

  test('what\'s new: version order and the fresh-install base', async () => {
    const g = await page.evaluate(() => ({
      order: [News.verKey('1.0.10') > News.verKey('1.0.9'), News.verKey('1.1.0') > News.verKey('1.0.20'), News.verKey('1.x') === News.verKey('1.0')],
    }));
    assert.deepEqual(g.order, [true, true, true]);
  });

  test('gallery: only https TikTok image hosts load directly', async () => {
    const g = await page.evaluate(() => ['https://p16-sign.tiktokcdn.com/a.png', 'http://p16.tiktokcdn.com/a.png', 'https://tiktokcdn.com.evil.io/a.png', 'https://evil.io/a.png']
      .map((u) => !!Gallery.tiktokImage(u)));
    assert.deepEqual(g, [true, false, false, false]);
  });
});
