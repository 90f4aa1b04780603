// Sign-in screens and boot against the preview bridge (ui/mock.js), with its calls recorded:
// page-side checks, the code boxes, Discord cancel, the TikTok step, the language button,
// auto login off, and text from the server shown literally.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { previewSuite, bridgePage } from './ui_support.mjs';

const ui = previewSuite();

// A fresh page at the sign-in screen, its bridge calls recorded (ui_support.mjs, bridgePage).
const signInPage = (opts) => bridgePage(ui, opts);

const apiPaths = (page) => page.evaluate(() => __calls.filter((c) => c.name === 'tvx_api').map((c) => c.args.path));
const errorLine = (page) => page.$eval('#authCard .err-text', (e) => e.textContent);

describe('sign-in card', () => {
  test('page-side checks fail without calling the server', async () => {
    const { page, errors, context } = await signInPage();
    await page.fill('input[name=identifier]', '   ');
    await page.fill('input[name=password]', 'password123');
    await page.click('#authCard button[type=submit]');
    assert.equal(await errorLine(page), 'Please fill in every field');
    assert.equal(await page.$eval('#authCard form', (f) => f.classList.contains('shake')), true);

    await page.click('.auth-tabs button:nth-of-type(2)');
    assert.equal(await page.$eval('.auth-tabs', (t) => t.classList.contains('second')), true);
    const cases = [
      ['ab', 'a@b.co', 'password123', 'Username: letters, digits, _ and . — 3 to 24 characters'],
      ['good_name', 'a@b', 'password123', 'That email address is not valid'],
      ['good_name', 'a @b.co', 'password123', 'That email address is not valid'],
      ['good_name', 'a@b.co', 'short', 'The password needs at least 8 characters'],
    ];
    for (const [u, e, p, want] of cases) {
      await page.fill('input[name=username]', u);
      await page.fill('input[name=email]', e);
      await page.fill('input[name=password]', p);
      await page.click('#authCard button[type=submit]');
      assert.equal(await errorLine(page), want);
      assert.equal(await page.inputValue('input[name=username]'), u, 'inputs keep their values');
    }
    assert.equal(await page.$eval('input[name=username]', (i) => i.maxLength), 24);
    assert.deepEqual(await apiPaths(page), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a server failure shows its message and the button is usable again', async () => {
    const { page, context } = await signInPage();
    await page.fill('input[name=identifier]', 'demo');
    await page.fill('input[name=password]', 'wrong-password');
    await page.click('#authCard button[type=submit]');
    await page.waitForFunction(() => document.querySelector('#authCard .err-text').textContent !== '');
    assert.equal(await errorLine(page), 'อีเมล/ชื่อผู้ใช้ หรือรหัสผ่านไม่ถูกต้อง');
    assert.equal(await page.$eval('#authCard button[type=submit]', (b) => b.disabled), false);
    assert.equal(await page.inputValue('input[name=identifier]'), 'demo');
    await context.close();
  });

  test('code boxes: typing, backspace and pasting', async () => {
    const { page, context } = await signInPage();
    await page.click('.auth-forgot');
    await page.fill('input[name=email]', 'demo@torvex.gg');
    await page.click('#authCard button[type=submit]');
    await page.waitForSelector('.code-inputs input');
    await page.waitForFunction(() => document.activeElement === document.querySelector('.code-inputs input'));
    const boxes = () => page.$$eval('.code-inputs input', (l) => l.map((i) => i.value).join('|'));
    const focused = () => page.evaluate(() => [...document.querySelectorAll('.code-inputs input')].indexOf(document.activeElement));
    await page.keyboard.type('4a7');
    assert.equal(await boxes(), '4|7||||');
    assert.equal(await focused(), 2);
    await page.keyboard.press('Backspace');
    assert.equal(await focused(), 1);
    const paste = (text, index) => page.evaluate(([t, i]) => {
      const box = document.querySelectorAll('.code-inputs input')[i];
      const dt = new DataTransfer();
      dt.setData('text', t);
      return box.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, [text, index]);
    assert.equal(await paste('1-2 3 - 4 5-6', 3), false, 'a paste with digits is taken over');
    assert.equal(await boxes(), '1|2|3|4|5|6');
    assert.equal(await focused(), 5);
    assert.equal(await paste('no digits', 0), true, 'a paste without digits proceeds');
    assert.equal(await paste('98', 0), false);
    assert.equal(await boxes(), '9|8||||');
    assert.equal(await focused(), 2);
    // The reset lead names the address; short code and mismatched passwords fail on the page.
    assert.equal(await page.$eval('#authCard .lead', (p) => p.textContent), 'We sent a code to demo@torvex.gg');
    await page.fill('input[name=password]', 'password123');
    await page.fill('input[name=password2]', 'password123');
    await page.click('#authCard button[type=submit]');
    assert.equal(await errorLine(page), 'Enter all 6 digits');
    await context.close();
  });

  test('Discord: cancel, then a password sign-in is untouched by the late answer', async () => {
    const { page, context } = await signInPage();
    await page.evaluate(() => {
      __override.tvx_discord_login = () => new Promise((resolve) => { window.__discordDone = resolve; });
      __override.tvx_discord_cancel = () => null;
    });
    await page.click('.btn-discord');
    await page.waitForSelector('#authCard .waiting');
    assert.equal(await page.$eval('#authCard .waiting h2', (e) => e.textContent), 'Waiting for Discord');
    await page.click('#authCard .waiting .btn-ghost');
    await page.waitForSelector('input[name=identifier]');
    await page.fill('input[name=identifier]', 'demo');
    await page.fill('input[name=password]', 'password123');
    await page.click('#authCard button[type=submit]');
    await page.waitForSelector('#app:not([hidden])');
    await page.evaluate(() => __discordDone({ success: true, account: { id: 99, username: 'intruder', tiktok: 'x' } }));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    assert.equal(await page.evaluate(() => S.account.username), 'demo');
    assert.equal(await page.$eval('#chipName', (e) => e.textContent), 'demo');
    assert.ok((await page.evaluate(() => __calls.map((c) => c.name))).includes('tvx_discord_cancel'));
    await context.close();
  });

  test('Discord failure shows a toast on the login card; a cancel shows none', async () => {
    const { page, context } = await signInPage();
    await page.evaluate(() => { __override.tvx_discord_login = () => ({ success: false, code: 'TIMEOUT', message: 'หมดเวลารอการยืนยันจาก Discord — ลองใหม่อีกครั้ง' }); });
    await page.click('.btn-discord');
    await page.waitForSelector('#toasts .toast.err');
    // The host's text, read back into the page's language (English here).
    assert.equal(await page.$eval('#toasts .toast.err', (t) => t.textContent), 'Timed out waiting for Discord — try again');
    assert.ok(await page.$('input[name=identifier]'));
    await page.evaluate(() => { document.getElementById('toasts').textContent = ''; __override.tvx_discord_login = () => ({ success: false, code: 'CANCELLED', message: 'x' }); });
    await page.click('.btn-discord');
    await page.waitForSelector('input[name=identifier]');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    assert.equal(await page.$$eval('#toasts .toast', (l) => l.length), 0);
    await context.close();
  });

  test('registration without a TikTok name: the TikTok step, then the app with the welcome toast', async () => {
    const { page, context } = await signInPage();
    await page.click('.auth-tabs button:nth-of-type(2)');
    await page.fill('input[name=username]', 'new.player');
    await page.fill('input[name=email]', 'new@player.gg');
    await page.fill('input[name=password]', 'password123');
    await page.click('#authCard button[type=submit]');
    await page.waitForSelector('input[name=tiktok]');
    assert.equal(await page.$eval('input[name=tiktok]', (i) => i.maxLength), 30);
    for (const [typed, want] of [['@x', 'TikTok name: letters, digits, _ and . only (2-24)'], ['@@' + 'a'.repeat(25), 'TikTok name: letters, digits, _ and . only (2-24)'], ['bad name', 'TikTok name: letters, digits, _ and . only (2-24)']]) {
      await page.fill('input[name=tiktok]', typed);
      await page.click('#authCard button[type=submit]');
      assert.equal(await errorLine(page), want);
    }
    await page.fill('input[name=tiktok]', '  @@new.live');
    await page.click('#authCard button[type=submit]');
    await page.waitForSelector('#app:not([hidden])');
    const sent = await page.evaluate(() => __calls.filter((c) => c.args.path === '/tvx/account/tiktok').map((c) => c.args.body.tiktok));
    assert.deepEqual(sent, ['new.live']);
    await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === 'Welcome, new.player!'));
    await context.close();
  });

  test('the language button on the register form shows the login form in the other language', async () => {
    const { page, context } = await signInPage();
    await page.click('.auth-tabs button:nth-of-type(2)');
    await page.click('.js-lang');
    await page.waitForSelector('input[name=identifier]');
    const got = await page.evaluate(() => ({
      h2: document.querySelector('#authCard h2').textContent,
      label: document.querySelector('.js-lang-label').textContent,
      tag: document.querySelector('.auth-tag').textContent,
      stored: JSON.parse(localStorage.getItem('tvx.settings')).lang,
      lang: document.documentElement.lang,
    }));
    assert.deepEqual(got, { h2: 'ยินดีต้อนรับกลับ', label: 'English', tag: 'แพลตฟอร์มเกมไลฟ์สด TikTok ครบวงจร', stored: 'th', lang: 'th' });
    await context.close();
  });
});

describe('boot and chrome', () => {
  test('with auto login off, a saved session is signed out at start without an error toast', async () => {
    const { page, context } = await signInPage({
      init: () => {
        localStorage.setItem('tvxmock.state', JSON.stringify({ session: 1 }));
        localStorage.setItem('tvx.settings', JSON.stringify({ lang: 'en', autoLogin: false, reduceMotion: true }));
      },
    });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    assert.deepEqual(await apiPaths(page), ['/tvx/logout']);
    assert.equal(await page.$$eval('#toasts .toast', (l) => l.length), 0);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('tvxmock.state')).session), null);
    await context.close();
  });

  test('a saved session opens the app; a server error at start shows as a toast', async () => {
    const { page, context } = await signInPage({
      init: () => localStorage.setItem('tvxmock.state', JSON.stringify({ session: 1 })),
      ready: '#app:not([hidden])',
    });
    assert.equal(await page.$eval('#chipName', (e) => e.textContent), 'demo');
    await context.close();

    const second = await signInPage({
      init: () => {
        localStorage.setItem('tvxmock.state', JSON.stringify({ session: 1 }));
        window.__override = {
          tvx_api: (a) => (a.path === '/tvx/me' ? { success: false, code: 'OFFLINE', message: 'เชื่อมต่อเซิร์ฟเวอร์ไม่ได้ — ตรวจสอบอินเทอร์เน็ตแล้วลองใหม่' } : undefined),
        };
      },
    });
    await second.page.waitForSelector('#toasts .toast.err');
    assert.equal(await second.page.$eval('#toasts .toast.err', (t) => t.textContent), 'เชื่อมต่อเซิร์ฟเวอร์ไม่ได้ — ตรวจสอบอินเทอร์เน็ตแล้วลองใหม่');
    await second.context.close();
  });

  test('a user name holding markup shows literally', async () => {
    const { page, errors, context } = await signInPage();
    const evil = '<img src=x onerror="window.__pwned=1"><b>boss</b>';
    await page.evaluate((name) => {
      const account = { id: 7, username: name, email: '<i>e</i>@x.gg', tiktok: 't', avatar: 'javascript:alert(1)' };
      __override.tvx_api = (a) => (a.path === '/tvx/library' ? { success: true, games: [], categories: [], banners: [], account } : { success: true });
      return App.enter(account, true);
    }, evil);
    await page.waitForSelector('#app:not([hidden])');
    await page.click('#userChip');
    await page.waitForSelector('.menu-head');
    const got = await page.evaluate(() => ({
      chip: document.getElementById('chipName').textContent,
      chipEls: document.getElementById('chipName').children.length,
      head: document.querySelector('.menu-head > div > b').textContent,
      mail: document.querySelector('.menu-head small').textContent,
      avatar: document.getElementById('chipAvatar').textContent,
      imgs: document.querySelectorAll('#app img[src="x"], .menu img[src="x"]').length,
      toast: [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent),
      pwned: !!window.__pwned,
    }));
    assert.deepEqual(got, {
      chip: evil, chipEls: 0, head: evil, mail: '<i>e</i>@x.gg', avatar: '<', imgs: 0,
      toast: [`Welcome, ${evil}!`], pwned: false,
    });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('self-update at start: retry, and the skip button only from the second failure', async () => {
    const { page, context } = await signInPage({
      ready: '#boot .boot-err',
      init: () => {
        window.__override = {
          launcher_update_check: () => ({ version: '9.9.9', current: '1.1.0', notes: '' }),
          launcher_update_install: () => Promise.reject('ดาวน์โหลดอัปเดตไม่สำเร็จ: timeout'), // as the host words it
        };
      },
    });
    const box = () => page.$eval('#boot .boot-err', (b) => ({ text: b.querySelector('p').textContent, small: b.querySelector('small').textContent, buttons: [...b.querySelectorAll('button')].map((x) => x.textContent) }));
    assert.deepEqual(await box(), { text: 'Update failed — check your internet connection and try again', small: 'Downloading the update failed: timeout', buttons: ['Retry'] });
    await page.click('#boot .boot-err .btn-primary');
    await page.waitForFunction(() => document.querySelectorAll('#boot .boot-err button').length === 2);
    assert.deepEqual((await box()).buttons, ['Retry', 'Keep using the current version']);
    assert.equal(await page.evaluate(() => __calls.filter((c) => c.name === 'launcher_update_install').length), 2);
    await page.click('#boot .boot-err .btn-ghost');
    await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
    assert.equal(await page.$('#boot .boot-err'), null);
    await context.close();
  });

  test('self-update at start: the determinate bar follows tvx://self-update, capped at 1', async () => {
    const { page, context } = await signInPage({
      ready: '#boot-bar.det',
      init: () => {
        window.__override = {
          launcher_update_check: () => ({ version: '9.9.9', current: '1.1.0', notes: null }),
          launcher_update_install: () => new Promise(() => {}), // the host ends the program
        };
      },
    });
    await page.waitForFunction(() => window.__listeners.some((l) => l.event === 'tvx://self-update'));
    assert.equal(await page.$eval('#boot-text', (p) => p.textContent), 'Updating TORVEX to version 9.9.9…');
    const bar = () => page.$eval('#boot-bar', (b) => b.style.getPropertyValue('--p'));
    assert.equal(await bar(), '0');
    for (const [payload, want] of [[12.5, '0.125'], [100, '1'], [250, '1']]) {
      // The bar draws the newest value at the next frame.
      await page.evaluate((p) => { window.__fire('tvx://self-update', p); return new Promise((r) => requestAnimationFrame(() => r())); }, payload);
      assert.equal(await bar(), want);
    }
    await context.close();
  });

  test('deep links: dropped while signed out, unknown games ignored, known games selected', async () => {
    const { page, context } = await signInPage();
    await page.evaluate(() => { __override.deep_link_take = () => ({ action: 'open', game: 'sky-racer' }); });
    await page.evaluate(() => App.takeDeepLink());
    assert.equal(await page.evaluate(() => [App.signedIn, __calls.filter((c) => c.name === 'deep_link_take').length].join()), 'false,1');
    await page.evaluate(() => { __override.deep_link_take = () => null; });
    await page.fill('input[name=identifier]', 'demo');
    await page.fill('input[name=password]', 'password123');
    await page.click('#authCard button[type=submit]');
    await page.waitForFunction(() => performance.getEntriesByName('tvx:library').length > 0);
    await page.evaluate(() => { window.__sel = []; const real = Games.select; Games.select = (id, scroll) => { __sel.push([id, scroll]); return real.call(Games, id, scroll); }; go('library', { silent: true }); });
    await page.evaluate(() => { __override.deep_link_take = () => ({ action: 'open', game: 'no-such-game' }); return App.takeDeepLink(); });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    assert.deepEqual(await page.evaluate(() => [S.page, __sel]), ['library', []]);
    await page.evaluate(() => { __override.deep_link_take = () => ({ action: 'open', game: 'sky-racer' }); return App.takeDeepLink(); });
    await page.waitForFunction(() => __sel.length > 0);
    assert.deepEqual(await page.evaluate(() => [S.page, __sel]), ['home', [['sky-racer', true]]]);
    await context.close();
  });

  test('signing in before the pages have loaded waits for them, then reaches the library', async () => {
    let release;
    const held = new Promise((r) => { release = r; });
    const { page, errors, context } = await signInPage({
      route: { url: '**/pages/home.js', handler: async (r) => { await held; await r.continue(); } },
    });
    await page.fill('input[name=identifier]', 'demo');
    await page.fill('input[name=password]', 'password123');
    await page.click('#authCard button[type=submit]');
    await page.waitForFunction(() => S.account && S.account.username === 'demo'); // the login answered
    assert.deepEqual(await page.evaluate(() => [typeof window.Games, App.signedIn, document.querySelector('#authCard button[type=submit]').disabled]),
      ['undefined', false, true]);
    release();
    await page.waitForSelector('#app:not([hidden]) .page-home .card');
    assert.equal(await page.evaluate(() => [S.page, typeof window.TVXLive.mount].join()), 'home,function');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('deep links arriving while a saved session boots are kept for the library (table)', async () => {
    // The host holds the link until it is taken; the event announces it.
    for (const [moment, command, path] of [['boot', 'tvx_has_session', null], ['entering', 'tvx_api', '/tvx/library']]) {
      const { page, errors, context } = await signInPage({
        ready: '#app:not([hidden])',
        init: (at) => {
          localStorage.setItem('tvxmock.state', JSON.stringify({ session: 1 }));
          window.__link = null;
          window.__override = {
            deep_link_take: () => { const l = window.__link; window.__link = null; return l; },
            [at.command]: (a) => {
              if (!at.path || a.path === at.path) {
                window.__link = { action: 'open', game: 'sky-racer' };
                window.__fire('tvx://deep-link', window.__link);
              }
              return undefined;
            },
          };
        },
        arg: { command, path },
      });
      await page.waitForFunction(() => S.sel === 'sky-racer', null, { timeout: 10_000 }).catch(() => {
        throw new Error(`the link that arrived at ${moment} was lost`);
      });
      assert.equal(await page.evaluate(() => S.page), 'home', moment);
      assert.deepEqual(errors, [], moment);
      await context.close();
    }
  });

  test('user menu: language switch and sign-out with confirmation', async () => {
    const { page, context } = await signInPage({ init: () => localStorage.setItem('tvxmock.state', JSON.stringify({ session: 1 })), ready: '#app:not([hidden])' });
    await page.waitForFunction(() => performance.getEntriesByName('tvx:library').length > 0);
    await page.click('#userChip');
    await page.click('.ml-opt:not(.on)');
    await page.waitForFunction(() => document.documentElement.lang === 'th');
    assert.equal(await page.$eval('.nav-item[data-page="settings"] span', (e) => e.textContent), 'ตั้งค่า');
    assert.equal(await page.$$eval('.menu:not(.leaving)', (l) => l.length), 0);
    await page.click('#userChip');
    await page.click('.menu:not(.leaving) button.danger');
    await page.click('.modal .btn-ghost'); // refuse
    assert.equal(await page.evaluate(() => App.signedIn), true);
    await page.click('#userChip');
    await page.click('.menu:not(.leaving) button.danger');
    await page.click('.modal .btn-danger');
    await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
    assert.deepEqual((await apiPaths(page)).filter((p) => p === '/tvx/logout'), ['/tvx/logout']);
    assert.equal(await page.evaluate(() => S.account), null);
    await context.close();
  });
});
