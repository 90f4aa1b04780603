// The UI core in the real page (ui/ served under the pages' script policy, preview bridge):
// pure helpers as case tables, the DOM builder, widgets, settings fallbacks and the sound player.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { previewSuite, watchErrors } from './ui_support.mjs';

const ui = previewSuite();

async function openPage({ init, lang = 'en', viewport = { width: 1100, height: 680 }, missing } = {}) {
  const context = await ui.browser.newContext({ viewport, timezoneId: 'UTC', locale: 'en-US' });
  if (missing) await context.route('**/' + missing, (route) => route.fulfill({ status: 404, body: 'gone' }));
  const page = await context.newPage();
  const errors = watchErrors(page);
  if (init) await page.addInitScript(init);
  else if (lang) await page.addInitScript((l) => localStorage.setItem('tvx.settings', JSON.stringify({ lang: l })), lang);
  await page.goto(ui.srv.origin + '/index.html');
  await page.waitForSelector('#auth:not([hidden]) #authCard h2');
  return { page, errors, context };
}

describe('pure helpers', () => {
  let page;
  let errors;
  before(async () => { ({ page, errors } = await openPage()); });

  test('cmpVer', async () => {
    const cases = [
      ['v1.2.0', '1.2.0', 0], ['1.2', '1.2.0', 0], ['1.10', '1.9', 1], ['1.9', '1.10', -1],
      ['1.0.0-beta', '1.0.0', 0], ['2', '1.99.99', 1], ['1.0.1', '1.0', 1], ['', '0', 0], [null, '0.0.1', -1],
      ['1.2.3.4', '1.2.3', 1], ['1.x.3', '1.0.3', 0],
    ];
    const got = await page.evaluate((c) => c.map(([a, b]) => cmpVer(a, b)), cases);
    assert.deepEqual(got, cases.map((c) => c[2]));
  });

  test('hasUpdate needs an installed game with both versions known', async () => {
    const got = await page.evaluate(() => {
      const g = { id: 'g' };
      const run = (local, remote) => { S.local = { g: local }; S.remote = { g: remote }; return hasUpdate(g); };
      const out = [
        run({ installed: true, version: '1.0.0' }, { version: '1.1.0' }),
        run({ installed: true, version: null }, { version: '1.1.0' }),
        run({ installed: false, version: '1.0.0' }, { version: '1.1.0' }),
        run({ installed: true, version: '1.1.0' }, { version: 'v1.1' }),
        run({ installed: true, version: '1.0.0' }, { error: 'x', at: 1 }),
      ];
      S.local = {}; S.remote = {};
      return out;
    });
    assert.deepEqual(got, [true, false, false, false, false]);
  });

  test('tr placeholders and table rules', async () => {
    const got = await page.evaluate(() => {
      TVX_I18N.add({ 'ทดสอบ {a} และ {b_2}': 'Test {a} and {b_2}', 'ตัวเลข': 5, 'ยกเลิก': 'Abort' });
      const out = {
        noValues: tr('มีอัปเดต {n} รายการ'),
        missingValue: tr('มีอัปเดต {n} รายการ', {}),
        nullValue: tr('มีอัปเดต {n} รายการ', { n: null }),
        filled: tr('ทดสอบ {a} และ {b_2}', { a: 1, b_2: 'x' }),
        oneSpaceOff: tr('มีอัปเดต  {n} รายการ', { n: 3 }),
        numberIgnored: tr('ตัวเลข'),
        replaced: tr('ยกเลิก'),
        inherited: tr('constructor'),
        unknown: tr('ไม่มีในตาราง {x}', { x: 'y' }),
      };
      settings.lang = 'th';
      out.thai = tr('มีอัปเดต {n} รายการ', { n: 2 });
      settings.lang = 'en';
      TVX_I18N.add({ 'ยกเลิก': 'Cancel' });
      return out;
    });
    assert.deepEqual(got, {
      noValues: '{n} new updates',
      missingValue: ' new updates',
      nullValue: ' new updates',
      filled: 'Test 1 and x',
      oneSpaceOff: 'มีอัปเดต  3 รายการ',
      numberIgnored: 'ตัวเลข',
      replaced: 'Abort',
      inherited: 'constructor',
      unknown: 'ไม่มีในตาราง y',
      thai: 'มีอัปเดต 2 รายการ',
    });
  });

  test('fmtBytes', async () => {
    const cases = [
      [0, '0 B'], [1023, '1023 B'], [1536, '2 KB'], [5 * 1024 * 1024, '5.0 MB'], [12 * 1024 * 1024, '12 MB'],
      [1.5 * 1024 ** 3, '1.50 GB'], [2 * 1024 ** 4, '2.00 TB'], [3 * 1024 ** 5, '3072.00 TB'], [null, '—'], [undefined, '—'],
    ];
    const got = await page.evaluate((c) => c.map(([v]) => fmtBytes(v)), cases);
    assert.deepEqual(got, cases.map((c) => c[1]));
  });

  test('safeMedia and safeVideo', async () => {
    const long = 'https://api.torvex.gg/' + 'a'.repeat(2049 - 'https://api.torvex.gg/'.length);
    const cases = [
      ['https://api.torvex.gg/media/a.png', 'https://api.torvex.gg/media/a.png'],
      ['/media/cover.png', 'https://api.torvex.gg/media/cover.png'],
      ['//evil.example/a.png', null],
      ['http://api.torvex.gg/a.png', null],
      ['https://api.torvex.gg.evil.example/a.png', null],
      ['https://evil.example/a.png', null],
      ['https://cdn.discordapp.com/avatars/1/a.png', 'https://cdn.discordapp.com/avatars/1/a.png'],
      ['data:image/png;base64,iVBOR', 'data:image/png;base64,iVBOR'],
      ['DATA:IMAGE/JPG;base64,AA', 'DATA:IMAGE/JPG;base64,AA'],
      ['data:image/svg+xml,%3Csvg%2F%3E', 'data:image/svg+xml,%3Csvg%2F%3E'],
      ['data:image/bmp;base64,AA', null],
      ['data:text/html,<b>', null],
      ['javascript:alert(1)', null],
      [long, null],
      [long.slice(0, 2048), long.slice(0, 2048)],
      ['', null], [42, null], [null, null],
    ];
    const got = await page.evaluate((c) => c.map(([v]) => safeMedia(v)), cases);
    assert.deepEqual(got, cases.map((c) => c[1]));
    const videos = [
      ['https://api.torvex.gg/v/trailer.mp4', true], ['/v/trailer.webm?x=1', true], ['https://api.torvex.gg/v/t.MP4', true],
      ['https://api.torvex.gg/v/t.mov', false], ['https://api.torvex.gg/v/t.mp4.png', false],
      ['data:image/png;base64,AA', false], ['http://api.torvex.gg/v/t.mp4', false],
    ];
    const gotV = await page.evaluate((c) => c.map(([v]) => safeVideo(v) !== null), videos);
    assert.deepEqual(gotV, videos.map((c) => c[1]));
  });

  test('nf and fmtDate follow the language', async () => {
    const got = await page.evaluate(() => {
      const at = '2026-03-05T14:07:00Z';
      settings.lang = 'en';
      const en = [nf(1234567), nf(1234.5, 1), nf(undefined), nf('x', 2), fmtDate(at), fmtDate(null), fmtDate('not a date'),
        fmtDate(at, { month: 'long', year: 'numeric' }), fmtDateTime(at), hours(5400)];
      settings.lang = 'th';
      const th = [nf(1234567), nf(1234.5, 1), fmtDate(at), fmtDateTime(at)];
      settings.lang = 'en';
      return { en, th };
    });
    assert.deepEqual(got.en, ['1,234,567', '1,234.5', '0', '0.00', '5 Mar 2026', '—', '—', 'March 2026', '5 Mar 2026, 14:07', 1.5]);
    assert.equal(got.th[0], '1,234,567');
    assert.equal(got.th[1], '1,234.5');
    assert.match(got.th[2], /^5 มี\.ค\. 2569$/);
    assert.match(got.th[3], /5 มี\.ค\. 2569.*14:07/);
  });

  test('h builds elements and never parses markup', async () => {
    const got = await page.evaluate(() => {
      const click = [];
      const a = h('div.card.sel', { class: 'extra', title: null, data: { id: 'g1', skip: null }, style: { '--p': 0.5, color: 'red' }, attrs: { hidden: true, off: false, 'aria-label': 'x' }, on: { click: () => click.push(1) } },
        'text', 42, null, false, undefined, [h('b', 'bold'), [['deep']]]);
      a.click();
      const b = h('p', '<img src=x onerror="window.__pwned=1">');
      const c = h('div', { innerHTML: '<i>no</i>', text: '<u>t</u>' });
      const d = h('input', { value: 'v', maxLength: 5, disabled: true, type: 'text' });
      const e = h('span', { list: 'dl', 'data-x': 'y', weird: true });
      const f = h('not a tag'.replace(/ /g, '-'));
      return {
        cls: a.className, title: a.hasAttribute('title'), data: { ...a.dataset }, p: a.style.getPropertyValue('--p'), color: a.style.color,
        hidden: a.getAttribute('hidden'), off: a.hasAttribute('off'), aria: a.getAttribute('aria-label'), clicks: click.length,
        text: a.textContent, kids: a.childNodes.length, bKids: b.children.length, bText: b.textContent,
        cKids: c.children.length, cText: c.textContent, d: [d.value, d.maxLength, d.disabled, d.type],
        e: [e.getAttribute('list'), e.getAttribute('data-x'), e.getAttribute('weird')], f: f.tagName.toLowerCase(),
        pwned: !!window.__pwned,
      };
    });
    assert.deepEqual(got, {
      cls: 'card sel extra', title: false, data: { id: 'g1' }, p: '0.5', color: 'red', hidden: '', off: false, aria: 'x', clicks: 1,
      text: 'text42bolddeep', kids: 4, bKids: 0, bText: '<img src=x onerror="window.__pwned=1">',
      cKids: 0, cText: '<u>t</u>', d: ['v', 5, true, 'text'], e: ['dl', 'y', ''], f: 'not-a-tag', pwned: false,
    });
  });

  test('store and bus', async () => {
    const got = await page.evaluate(() => {
      store.set('q', { a: [1, 2] });
      const raw = localStorage.getItem('tvx.q');
      localStorage.setItem('tvx.bad', '{oops');
      const out = { raw, back: store.get('q', null), bad: store.get('bad', 'fb'), missing: store.get('nope', 7) };
      store.del('q');
      out.deleted = store.get('q', 'gone');
      const seen = [];
      const off = bus.on('x', (d) => seen.push('a' + d));
      bus.on('x', () => { throw new Error('boom'); });
      bus.on('x', (d) => { seen.push('c' + d); off(); bus.on('x', () => seen.push('late')); });
      bus.emit('x', 1);
      bus.emit('x', 2);
      out.seen = seen;
      return out;
    });
    assert.deepEqual(got, { raw: '{"a":[1,2]}', back: { a: [1, 2] }, bad: 'fb', missing: 7, deleted: 'gone', seen: ['a1', 'c1', 'c2', 'late'] });
  });

  test('api never throws; TVX.api only passes /tvx/ paths', async () => {
    const got = await page.evaluate(async () => {
      const bridge = window.__TVX_HOST__;
      const real = bridge.invoke;
      const seen = [];
      bridge.invoke = (name, args) => { seen.push(args && args.path); return name === 'tvx_api' && args.path === '/tvx/boom' ? Promise.reject('ไม่ได้: x') : real.call(bridge, name, args); };
      const out = {
        boom: await api('/tvx/boom'),
        bad: await TVX.api('/tvx/Me'),
        foreign: await TVX.api('/kx/games'),
        okPath: (await TVX.api('/tvx/me')).code,
        upload: await upload('/tvx/boom', new Uint8Array([1, 2]), 'image/png'),
      };
      bridge.invoke = real;
      out.seen = seen;
      out.err = errMsg({ success: false }, null);
      out.err2 = errMsg({ message: 'ข้อความ' });
      return out;
    });
    assert.deepEqual(got.boom, { success: false, code: 'IPC', message: 'ไม่ได้: x' });
    assert.deepEqual(got.bad, { success: false, code: 'BAD_PATH', message: 'bad path' });
    assert.deepEqual(got.foreign, { success: false, code: 'BAD_PATH', message: 'bad path' });
    assert.equal(got.okPath, 'NO_SESSION');
    assert.equal(got.upload.code, 'NOT_FOUND');
    assert.deepEqual(got.seen.filter(Boolean), ['/tvx/boom', '/tvx/me', '/tvx/boom']);
    assert.equal(got.err, 'Something went wrong — please try again');
    assert.equal(got.err2, 'ข้อความ');
  });

  test('the sprite holds every icon name', async () => {
    const names = ('home library live bolt layers mic crown chart user gear search chev-down chev-up chev-left chev-right play '
      + 'image download refresh folder shield-check trash lock x minus max restore flame sparkle star up-circle clock calendar '
      + 'gamepad users userplus logout discord tiktok cube camera eye eye-off globe palette rocket database upload info alert '
      + 'wrench hourglass list coin device mail key volume volume-x wave expand swap reset save copy check check-circle '
      + 'x-circle plus external stop dots trophy pie trend bell heart gem gift swatch').split(' ');
    const missing = await page.evaluate((n) => n.filter((x) => !document.querySelector('symbol#i-' + x + '[viewBox="0 0 24 24"]')), names);
    assert.deepEqual(missing, []);
  });

  test('no script errors or policy violations', () => {
    assert.deepEqual(errors, []);
  });
});

describe('widgets', () => {
  let page;
  before(async () => { ({ page } = await openPage()); });

  test('toasts stack without overlapping and leave after their time', async () => {
    const tops = await page.evaluate(() => {
      toast('one', 'ok');
      toast('two <b>x</b>', 'err');
      toast(null, 'info', true);
      return $$('#toasts .toast').map((t) => [t.offsetTop, t.offsetTop + t.offsetHeight, t.className, t.textContent]);
    });
    assert.equal(tops.length, 3);
    for (let i = 1; i < tops.length; i++) assert.ok(tops[i][0] >= tops[i - 1][1], 'toasts overlap');
    assert.deepEqual(tops.map((t) => t[2]), ['toast ok', 'toast err', 'toast info']);
    assert.equal(tops[1][3], 'two <b>x</b>');
    // ok and info leave after 3.6 s, the error stays until 6 s.
    await page.waitForFunction(() => $$('#toasts .toast').length === 1, null, { timeout: 8000 });
    assert.equal(await page.$eval('#toasts .toast', (t) => t.className.split(' ')[1]), 'err');
    await page.waitForFunction(() => $$('#toasts .toast').length === 0, null, { timeout: 8000 });
  });

  test('Escape closes the newest dismissable modal; a confirm answers false', async () => {
    await page.evaluate(() => {
      window.__closed = [];
      modal({ title: 'A', onClose: () => __closed.push('A') });
      modal({ title: 'B', onClose: () => __closed.push('B') });
    });
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [__closed, modals.map((m) => m.el.querySelector('h3').textContent)]), [['B'], ['A']]);
    await page.evaluate(() => { window.__locked = modal({ title: 'L', dismissable: false }); });
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [__closed, modals.length, !!__locked.el.querySelector('.modal-x')]), [['B'], 2, false]);
    await page.evaluate(() => { __locked.close(); __locked.close(); modals[0].close(); });
    assert.deepEqual(await page.evaluate(() => [__closed, modals.length]), [['B', 'A'], 0]);

    await page.evaluate(() => { window.__answer = confirmDialog('Sure?', 'text', null, true); });
    await page.waitForSelector('.modal .btn-danger');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => __answer), false);
    await page.evaluate(() => { window.__answer = confirmDialog('Sure?', 'text'); });
    await page.click('.modal:not(.leaving) .btn-primary');
    assert.equal(await page.evaluate(() => __answer), true);
    await page.waitForFunction(() => !document.querySelector('.modal-wrap'));
  });

  test('a menu near the bottom opens upwards; near the right edge it stays 8 px inside', async () => {
    const got = await page.evaluate(() => {
      const a = h('button', { style: { position: 'fixed', bottom: '4px', left: '20px', width: '60px', height: '24px' } }, 'a');
      const b = h('button', { style: { position: 'fixed', top: '100px', right: '0px', width: '10px', height: '24px' } }, 'b');
      document.body.append(a, b);
      const items = [{ label: 'One', icon: 'play' }, 'sep', { label: 'Two with a longer label', danger: true }, null, { label: 'Three', disabled: true }];
      // Layout boxes (offset*), not the animated ones.
      const m1 = menu(a, items, { alignLeft: true });
      const ar = a.getBoundingClientRect();
      const out = { up: m1.classList.contains('up'), above: m1.offsetTop + m1.offsetHeight <= ar.top, open: a.classList.contains('open'), buttons: m1.querySelectorAll('button').length, sep: m1.querySelectorAll('.menu-sep').length };
      const m2 = menu(b, items);
      out.firstClosed = !a.classList.contains('open');
      out.right = Math.round(window.innerWidth - (m2.offsetLeft + m2.offsetWidth));
      out.down = !m2.classList.contains('up') && m2.offsetTop >= b.getBoundingClientRect().bottom;
      out.toggle = menu(b, items) === null && !b.classList.contains('open');
      out.closeNone = closeMenu();
      a.remove(); b.remove();
      return out;
    });
    assert.deepEqual(got, { up: true, above: true, open: true, buttons: 3, sep: 1, firstClosed: true, right: 8, down: true, toggle: true, closeNone: false });
  });

  test('label fitting shrinks a long label to at most 74 % and sets its tooltip', async () => {
    await page.evaluate(() => {
      document.body.append(
        h('button.btn', { id: 'fitLong', style: { position: 'fixed', top: '300px', left: '10px', width: '120px', padding: '0' } },
          h('span', 'A very long label that cannot fit into this button at all')),
        h('button.btn', { id: 'fitNear', style: { position: 'fixed', top: '350px', left: '10px', width: '120px', padding: '0' } },
          h('span', 'Slightly too long')),
        h('button.btn', { id: 'fitShort', style: { position: 'fixed', top: '400px', left: '10px', width: '120px', padding: '0' } }, h('span', 'OK')));
      // Make the second label about 10 % too wide for its button.
      const probe = h('span', { style: { position: 'fixed', whiteSpace: 'nowrap', fontWeight: '600' } }, 'Slightly too long');
      document.body.append(probe);
      document.querySelector('#fitNear').style.width = Math.floor(probe.getBoundingClientRect().width * 0.9) + 'px';
      probe.remove();
    });
    await page.waitForFunction(() => document.querySelector('#fitLong > span').style.fontSize !== '');
    const got = await page.evaluate(() => {
      const s = (id) => document.querySelector(id + ' > span');
      return {
        long: [s('#fitLong').style.fontSize, s('#fitLong').title],
        near: [parseFloat(s('#fitNear').style.fontSize || '14'), s('#fitNear').title, s('#fitNear').scrollWidth <= s('#fitNear').clientWidth + 1],
        short: [s('#fitShort').style.fontSize, s('#fitShort').title],
      };
    });
    assert.deepEqual(got.long, ['10.36px', 'A very long label that cannot fit into this button at all']);
    assert.ok(got.near[0] < 14 && got.near[0] >= 10.36, 'a nearly fitting label shrinks only as needed: ' + got.near[0]);
    assert.deepEqual(got.near.slice(1), ['', true]);
    assert.deepEqual(got.short, ['', '']);
    // Wider again: the tooltip goes away.
    await page.evaluate(() => { document.querySelector('#fitLong').style.width = '900px'; window.dispatchEvent(new Event('resize')); });
    await page.waitForFunction(() => document.querySelector('#fitLong > span').title === '');
  });

  test('switch, dropdown and field', async () => {
    const got = await page.evaluate(() => {
      const changes = [];
      const sw = switchEl(false, (v) => changes.push(v));
      const dd = dropdown([{ value: 'a', label: 'Alpha' }, { value: 'b', label: 'Beta' }], 'zz', (v) => changes.push(v));
      const f = field({ label: 'Pw', type: 'password', value: 'x', icon: 'key' });
      document.body.append(sw, dd, f.el);
      sw.click();
      const out = { sw: [sw.classList.contains('on'), sw.getAttribute('aria-checked')], ddLabel: dd.querySelector('.dd-val').textContent };
      sw.set(false);
      out.swSet = sw.getAttribute('aria-checked');
      dd.button.click();
      const items = $$('.menu:not(.leaving) button');
      out.items = items.map((b) => [b.textContent, b.classList.contains('sel')]);
      items[1].click();
      out.ddAfter = dd.querySelector('.dd-val').textContent;
      dd.setValue('a');
      out.ddSet = dd.querySelector('.dd-val').textContent;
      const eye = f.el.querySelector('.eye');
      out.eye = [eye.tabIndex, eye.dataset.sfx, f.input.type, f.input.spellcheck];
      eye.click();
      out.eyeAfter = [f.input.type, eye.querySelector('use').getAttribute('href')];
      out.changes = changes;
      sw.remove(); dd.remove(); f.el.remove();
      return out;
    });
    assert.deepEqual(got, {
      sw: [true, 'true'], ddLabel: 'Alpha', swSet: 'false', items: [['Alpha', false], ['Beta', false]], ddAfter: 'Beta', ddSet: 'Alpha',
      eye: [-1, 'none', 'password', false], eyeAfter: ['text', '#i-eye-off'], changes: [true, 'b'],
    });
  });

  test('router: unknown names show home, the current page only reveals', async () => {
    const got = await page.evaluate(() => {
      const log = [];
      Pages.tA = { render: (el, o) => { log.push('render A ' + !!o.force); el.append(h('p', 'A')); }, reveal: () => log.push('reveal A'), leave: () => log.push('leave A') };
      Pages.tB = { render: () => { throw new Error('broken page'); } };
      const view = document.getElementById('view');
      go('tA', { silent: true });
      go('tA', { silent: true });
      go('tB', { silent: true });
      const broken = view.querySelector('.page-tB .page-error') && view.querySelector('.page-tB .page-error').textContent;
      go('nope', { silent: true });
      return { log, broken, page: S.page, stored: store.get('page', null) };
    });
    assert.deepEqual(got.log, ['render A false', 'reveal A', 'leave A']);
    assert.equal(got.broken, 'broken page');
    assert.equal(got.page, 'home');
    assert.equal(got.stored, 'home');
  });
});

describe('settings and storage', () => {
  test('unreadable stored settings fall back to the defaults, English first', async () => {
    for (const init of [
      () => {},
      () => localStorage.setItem('tvx.settings', '{not json'),
      () => { Storage.prototype.getItem = () => { throw new Error('denied'); }; },
      () => localStorage.setItem('tvx.settings', '[1,2]'),
    ]) {
      const { page, errors, context } = await openPage({ init });
      const got = await page.evaluate(() => ({ same: JSON.stringify(settings) === JSON.stringify(DEFAULTS), lang: lang(), tag: document.querySelector('.auth-tag').textContent, h: document.documentElement.lang }));
      assert.deepEqual(got, { same: true, lang: 'en', tag: 'The all-in-one TikTok LIVE game platform', h: 'en' });
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  test('stored keys win, unknown keys stay, missing keys take their default', async () => {
    const { page, context } = await openPage({ init: () => localStorage.setItem('tvx.settings', JSON.stringify({ lang: 'th', theme: 'blue', extra: 1, reduceMotion: true })) });
    const got = await page.evaluate(() => ({
      s: settings, theme: document.documentElement.dataset.theme, rm: document.documentElement.classList.contains('reduce-motion'),
      tag: document.querySelector('.auth-tag').textContent, label: document.querySelector('.js-lang-label').textContent,
    }));
    assert.equal(got.s.extra, 1);
    assert.equal(got.s.volume, 0.7);
    assert.equal(got.s.theme, 'blue');
    assert.deepEqual([got.theme, got.rm, got.tag, got.label], ['blue', true, 'แพลตฟอร์มเกมไลฟ์สด TikTok ครบวงจร', 'English']);
    await context.close();
  });
});

describe('sounds', () => {
  test('gaps, disabled buttons, data-sfx none, mute and a missing file', async () => {
    const { page, context, errors } = await openPage({ missing: 'ui_select.ogg' });
    await page.mouse.click(5, 600); // the first press resumes audio and loads every file
    await page.waitForFunction(async () => {
      const r = await fetch('assets/sounds/ui_hover_1.ogg');
      return r.ok;
    });
    // Wait until the files are decoded: a played sound counts.
    await page.waitForFunction(() => { SFX.play('ok'); return (SFX.stats.ok || 0) > 0; }, null, { timeout: 10000, polling: 150 });
    const got = await page.evaluate(async () => {
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      const count = (n) => SFX.stats[n] || 0;
      const out = {};
      await sleep(200);
      const ok0 = count('ok');
      SFX.play('ok'); SFX.play('ok');
      out.okBurst = count('ok') - ok0;
      const b1 = h('button.btn', { disabled: true }, h('span', 'x'));
      const b2 = h('button.btn', { data: { sfx: 'none' } }, h('span', 'y'));
      document.body.append(b1, b2);
      await sleep(100);
      const c0 = count('click');
      for (const b of [b1, b2]) b.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }));
      out.clicks = count('click') - c0;
      SFX.setMuted(true);
      await sleep(150);
      const i0 = count('back');
      SFX.play('back');
      out.muted = count('back') - i0;
      SFX.setMuted(false);
      await sleep(150);
      SFX.play('back');
      out.unmuted = count('back') - i0;
      SFX.setVolume('loud');
      out.volume = SFX.volume;
      SFX.setVolume(3);
      out.clamped = SFX.volume;
      SFX.play('no-such-sound');
      SFX.play('select');
      await sleep(300);
      SFX.play('select');
      out.missingFile = count('select');
      return out;
    });
    assert.deepEqual(got, { okBurst: 1, clicks: 0, muted: 0, unmuted: 1, volume: 0, clamped: 1, missingFile: 0 });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
