// A new player's first hour against the preview bridge (ui/mock.js): what's new on a fresh
// install, the boot screen's update bar and failures, the pre-game check's reasons, the
// settings restore, the gallery's toast and reveal, the host system's wording, the chart axis,
// the running mark after a launch, the sign-in steps' first field and the dialogs' stacking.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { previewSuite, bridgePage } from './ui_support.mjs';

const ui = previewSuite();

async function signIn(page) {
  await page.fill('input[name=identifier]', 'demo');
  await page.fill('input[name=password]', 'password123');
  await page.click('#authCard button[type=submit]');
  await page.waitForFunction(() => window.App && App.signedIn && S.loaded && window.News && News.isReady());
}
const toasts = (page, kind) => page.$$eval('#toasts .toast' + (kind ? '.' + kind : '') + ' .toast-text', (t) => t.map((x) => x.textContent));
const newsShown = (page) => page.evaluate(() => ({
  list: News.list().map((i) => i.key),
  bell: document.querySelector('#newsBell .news-count').hidden ? 0 : document.querySelector('#newsBell .news-count').textContent,
  dots: document.querySelectorAll('.news-dot').length,
  sidebar: document.querySelectorAll('.nav-item .nav-new').length,
}));

describe('what\'s new', () => {
  test('a fresh install shows nothing new until the catalogue gains a game; a machine used before shows the features', async () => {
    for (const [profile, settings, features] of [['fresh', null, 0], ['used before', { lang: 'en', reduceMotion: true }, 9]]) {
      const { page, errors, context } = await bridgePage(ui, { settings });
      await signIn(page);
      // One tick of the sidebar and the dots later.
      await page.evaluate(() => { News.refresh(); renderNav(); return new Promise((r) => setTimeout(r, 150)); });
      const shown = await newsShown(page);
      assert.equal(shown.list.length, features, profile);
      assert.equal(shown.bell, features ? '9' : 0, profile);
      if (!features) assert.deepEqual([shown.dots, shown.sidebar], [0, 0], profile);
      // The catalogue gains a game: that is news on either machine.
      await page.evaluate(() => {
        const real = window.__realInvoke;
        __override.tvx_api = (a) => (a.path === '/tvx/library' ? real('tvx_api', a).then((r) => Object.assign(r, {
          games: r.games.concat([Object.assign({}, r.games[0], { id: 'brand-new', name: 'Brand New' })]),
        })) : undefined);
      });
      await page.evaluate(() => App.reloadLibrary());
      assert.ok((await newsShown(page)).list.includes('game-new:brand-new'), profile);
      assert.equal((await newsShown(page)).list.length, features + 1, profile);
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  test('the gift window\'s news is cleared by visiting the Action & Event page', async () => {
    const { page, context } = await bridgePage(ui);
    await signIn(page);
    assert.ok(await page.evaluate(() => News.pageCount('actions')) > 0);
    await page.evaluate(() => go('actions'));
    const card = '.page-actions [data-news="gift:window"].has-news';
    await page.waitForSelector(card + ' > .news-dot', { timeout: 10_000 });
    await page.click(card + ' .tvxl-card-h, ' + card + ' h3');
    await page.waitForFunction(() => News.pageCount('actions') === 0);
    assert.equal(await page.evaluate(() => News.list().some((i) => i.key === 'f:2026-11-gift-window')), false);
    await context.close();
  });
});

describe('boot screen self-update', () => {
  test('the bar tracks a fast download within 2 % at every frame', async () => {
    const { page, context } = await bridgePage(ui, {
      settings: { lang: 'en' }, // motion on: the bar as most players see it
      ready: '#boot-bar.det',
      init: () => {
        window.__override = {
          launcher_update_check: () => ({ version: '9.9.9', current: '1.1.0', notes: null }),
          launcher_update_install: () => new Promise(() => {}),
        };
      },
    });
    await page.waitForFunction(() => window.__listeners.some((l) => l.event === 'tvx://self-update'));
    // The host reports every tenth of a percent: bursts of events between frames.
    const worst = await page.evaluate(async () => {
      const span = document.querySelector('#boot-bar span');
      const shown = () => { const m = getComputedStyle(span).transform; return m === 'none' ? 0 : new DOMMatrix(m).a; };
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      let p = 0;
      let worstGap = 0;
      while (p < 100) {
        for (let i = 0; i < 40 && p < 100; i++) { p = Math.min(100, p + 0.1); window.__fire('tvx://self-update', p); }
        await frame();
        await frame();
        worstGap = Math.max(worstGap, Math.abs(shown() - p / 100));
      }
      return worstGap;
    });
    assert.ok(worst <= 0.02, `the bar was ${(worst * 100).toFixed(1)} % behind`);
    await context.close();
  });

  test('a failure says what went wrong and offers Retry only where it can help (table)', async () => {
    const cases = [
      ['ดาวน์โหลดอัปเดตไม่สำเร็จ: could not connect to the server', 'Update failed — check your internet connection and try again', ['Retry']],
      ['ดาวน์โหลดอัปเดตไม่สำเร็จ: the download stalled', 'Update failed — check your internet connection and try again', ['Retry']],
      ['ดาวน์โหลดอัปเดตไม่สำเร็จ: signature verification failed: the package is damaged or not genuine',
        'Update failed — the update did not pass its signature check, so it was not installed', ['Keep using the current version']],
      ['ติดตั้งอัปเดตไม่สำเร็จ: refused archive entry "../x": unsupported entry type',
        'Update failed — this update cannot be installed', ['Keep using the current version']],
      ['ติดตั้งอัปเดตไม่สำเร็จ: cannot move the new version into place: No space left on device',
        'Update failed — the new version could not be installed on this computer', ['Retry']],
    ];
    for (const [error, text, buttons] of cases) {
      const { page, context } = await bridgePage(ui, {
        ready: '#boot .boot-err',
        arg: error,
        init: (e) => {
          window.__override = {
            launcher_update_check: () => ({ version: '9.9.9', current: '1.1.0', notes: '' }),
            launcher_update_install: () => Promise.reject(e),
          };
        },
      });
      const box = await page.$eval('#boot .boot-err', (b) => ({ text: b.querySelector('p').textContent, small: b.querySelector('small').textContent, buttons: [...b.querySelectorAll('button')].map((x) => x.textContent) }));
      assert.deepEqual(box, { text, small: await page.evaluate((e) => tr(e), error), buttons }, error);
      if (buttons.length === 1 && buttons[0] !== 'Retry') {
        await page.click('#boot .boot-err .js-skip');
        await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
      }
      await context.close();
    }
  });
});

describe('the host system\'s words', () => {
  test('the pre-game check names the cause in the words of the host\'s system (table of host texts)', async () => {
    const { page, context } = await bridgePage(ui);
    await page.evaluate(() => App.ready);
    // Windows' own texts for these failures (FormatMessage, as the host gives them) and Linux's
    // (the host's prefix, then strerror); "os error N" where the system gives only a number.
    const cases = [
      ['linux', 'หาโปรแกรมระบบไลฟ์ไม่เจอ: No such file or directory: /opt/torvex/tvx-live', 'missing'],
      ['linux', 'เปิดโปรแกรมระบบไลฟ์ไม่ได้: Permission denied', 'denied'],
      ['linux', 'สร้างโฟลเดอร์ข้อมูลไลฟ์ไม่ได้: Permission denied', 'generic'],
      ['linux', 'หาโฟลเดอร์ AppData ไม่เจอ: the system names no per-user configuration folder', 'generic'],
      ['windows', 'หาโปรแกรมระบบไลฟ์ไม่เจอ: No such file or directory: C:\\TORVEX\\tvx-live.exe', 'missing'],
      ['windows', 'เปิดโปรแกรมระบบไลฟ์ไม่ได้: The system cannot find the file specified', 'missing'],
      ['windows', 'เปิดโปรแกรมระบบไลฟ์ไม่ได้: Access is denied', 'denied'],
      ['windows', 'เปิดโปรแกรมระบบไลฟ์ไม่ได้: Operation did not complete successfully because the file contains a virus or potentially unwanted software', 'virus'],
      ['windows', 'เปิดโปรแกรมระบบไลฟ์ไม่ได้: Windows error 2', 'missing'],
      ['windows', 'เปิดโปรแกรมระบบไลฟ์ไม่ได้: Windows error 22', 'generic'],
      ['windows', 'program not found (os error 2)', 'missing'],
    ];
    const got = await page.evaluate((c) => c.map(([system, e]) => Games.liveStartReason(e, system)), cases);
    const want = {
      linux: {
        missing: "The live system file (tvx-live) is missing from TORVEX's folder — reinstall TORVEX",
        denied: 'The live system file (tvx-live) may not be run (Permission denied) — reinstall TORVEX or make it executable with chmod +x',
      },
      windows: {
        missing: 'The live system file is missing — an antivirus may have deleted it · add TORVEX as an exclusion and reinstall TORVEX',
        denied: 'Windows would not start the live system — add TORVEX as an antivirus exclusion',
        virus: 'An antivirus blocked the live system — add the TORVEX folder as an exclusion',
      },
    };
    cases.forEach(([system, e, kind], i) => {
      if (kind === 'generic') assert.ok(got[i].endsWith(' — ' + e) && !/tvx-live/.test(got[i].slice(0, got[i].length - e.length)), `${e}: ${got[i]}`);
      else assert.equal(got[i], want[system][kind], e);
    });
    await context.close();
  });

  test('settings and gallery word the start-up switch and the saved folder for the host\'s system', async () => {
    for (const [system, title, sub, toast, saved] of [
      ['linux', 'Start when I sign in', 'TORVEX opens when you sign in to your desktop', 'TORVEX now starts when you sign in', 'Saved 6 pictures to Downloads/TORVEX/Zombie Siege'],
      ['windows', 'Start with Windows', 'Opens minimised when Windows starts', 'TORVEX now starts with Windows', 'Saved 6 pictures to Downloads\\TORVEX\\Zombie Siege'],
    ]) {
      const { page, context } = await bridgePage(ui, {
        arg: system,
        init: (s) => {
          window.__override = {
            live_info: () => ({ running: false, ready: false, lastError: '', platform: s }),
            // No file manager answers: the host's reveal fails.
            reveal_path: () => Promise.reject('xdg-open exited with status 3'),
            tvx_get: (a) => (/\/gallery$/.test(a.path) ? {
              success: true, wishes: [],
              images: Array.from({ length: 6 }, (_, i) => ({ id: 'i' + i, url: 'https://media.example/kx-media/gallery/x' + i + '.png', name: 'x' + i + '.png' })),
            } : undefined),
          };
        },
      });
      await signIn(page);
      await page.evaluate(() => go('settings'));
      const row = await page.waitForSelector('.page-settings .st-row:has(.js-autostart)');
      assert.deepEqual(await row.$$eval('b, small', (t) => t.map((x) => x.textContent)), [title, sub], system);
      await page.click('.page-settings .js-autostart');
      await page.waitForFunction((t) => Array.from(document.querySelectorAll('#toasts .toast-text')).some((e) => e.textContent === t), toast);
      await page.evaluate(() => { for (const t of document.querySelectorAll('#toasts .toast')) t.remove(); });
      // The gallery: six pictures saved, the folder shown, and the failed reveal says nothing.
      await page.evaluate(() => { go('home'); Games.openViewer(Games.byId('zombie-siege')); });
      await page.click('.viewer .v-gallery');
      await page.waitForSelector('.gl-tile:not(.ph)');
      await page.evaluate(() => {
        const real = window.__realInvoke;
        window.__revealed = new Promise((resolve) => {
          __override.reveal_path = (a) => { resolve(a.path); return real('no_such_command_for_the_reveal', a); };
        });
      });
      await page.click('.gl-head .gl-all');
      await page.evaluate(() => window.__revealed);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 100))); // the rejection has settled
      assert.deepEqual(await toasts(page, 'ok'), [saved], system);
      assert.deepEqual(await toasts(page, 'err'), [], system);
      await context.close();
    }
  });
});

describe('settings restore', () => {
  const doc = (live) => JSON.stringify({ app: 'TORVEX', kind: 'settings-backup', version: '1.1.0', at: '2026-12-20T10:00:00Z', settings: { theme: 'purple', lang: 'en' }, live });
  test('a backup saved with a byte-order mark is restored; a live part that does not go in says so (table)', async () => {
    const cases = [
      { name: 'byte-order mark', text: '\uFEFF' + doc(null), ok: ['Restored'], err: [], theme: 'purple' },
      { name: 'live part the module refuses', text: doc({ nothing: 'here' }), ok: ['Restored'], err: [/^Could not import the live presets from the backup — /], theme: 'purple' },
      { name: 'live part that is no object', text: doc('x'), ok: ['Restored'], err: [/^Could not import the live presets from the backup$/], theme: 'purple' },
      { name: 'not ours', text: '\uFEFF{"app":"OTHER","settings":{}}', ok: [], err: [/^That is not a TORVEX backup file$/], theme: 'red' },
    ];
    for (const c of cases) {
      const { page, context } = await bridgePage(ui, { arg: c.text, init: (t) => { window.__override = { settings_import: () => t }; } });
      await signIn(page);
      await page.evaluate(() => go('settings'));
      await page.waitForFunction(() => window.TVXLive && typeof TVXLive.importAll === 'function');
      await page.evaluate(() => { for (const t of document.querySelectorAll('#toasts .toast')) t.remove(); });
      await page.click('.page-settings .js-restore');
      await page.waitForFunction((n) => document.querySelectorAll('#toasts .toast').length >= n, c.ok.length + c.err.length);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 200))); // nothing more follows
      assert.deepEqual(await toasts(page, 'ok'), c.ok, c.name);
      const errs = await toasts(page, 'err');
      assert.equal(errs.length, c.err.length, `${c.name}: ${errs}`);
      c.err.forEach((re, i) => assert.match(errs[i], re, c.name));
      assert.equal(await page.evaluate(() => settings.theme), c.theme, c.name);
      await context.close();
    }
  });
});

describe('small things a new player meets', () => {
  test('chart axes never repeat a label (table of maxima)', async () => {
    const { page, context } = await bridgePage(ui);
    await page.evaluate(() => App.ready); // the pages' scripts, charts.js among them
    const got = await page.evaluate(() => [0.2, 0.22, 0.045, 0.5, 1.3, 5, 0.021, 0].map((max) => {
      const box = h('div', { style: { width: '600px', height: '210px' } });
      document.body.appendChild(box);
      Charts.line(box, [{ label: 'a', value: 0 }, { label: 'b', value: max }], { unit: 'h' });
      const ticks = Array.from(box.querySelectorAll('.chart-tick')).map((t) => t.textContent);
      box.remove();
      return [max, ticks];
    }));
    for (const [max, ticks] of got) {
      assert.equal(ticks.length, 6, String(max));
      assert.equal(new Set(ticks).size, 6, `${max}: ${ticks.join(', ')}`);
    }
    assert.deepEqual(got[1][1], ['0 h', '0.05 h', '0.10 h', '0.15 h', '0.20 h', '0.25 h']);
    assert.deepEqual(got[7][1], ['0', '0.2', '0.4', '0.6', '0.8', '1'].map((t) => t + ' h'));
    await context.close();
  });

  test('a launch stays marked running when a poll asked before it answers after it', async () => {
    const { page, context } = await bridgePage(ui);
    await signIn(page);
    const state = await page.evaluate(async () => {
      const g = Games.byId('zombie-siege');
      S.local[g.id] = { installed: true, version: '1.2.0', running: false };
      // A poll goes out; its answer (not running) is held until after the launch.
      let release;
      const held = new Promise((r) => { release = r; });
      const real = window.__realInvoke;
      __override.games_local = (a) => held.then(() => real('games_local', a));
      const poll = Games.pollLocal();
      Games._.markLocal(g.id, { running: true });
      Games.refreshGame(g.id);
      release();
      await poll;
      return [Games.state(g), document.querySelector('.card[data-id="zombie-siege"]').dataset.state];
    });
    assert.deepEqual(state, ['running', 'running']);
    // The next poll, asked after the mark, is believed.
    assert.equal(await page.evaluate(async () => { await Games.pollLocal(); return Games.state(Games.byId('zombie-siege')); }), 'install');
    await context.close();
  });

  test('a game\'s popup shows what an install will download, and asks for a release older than a minute again', async () => {
    const { page, context } = await bridgePage(ui);
    await page.evaluate(() => {
      window.__remote = 0;
      __override.game_remote = () => { window.__remote++; return { version: '1.3.0', notes: '', pub_date: '2026-12-20T00:00:00Z', url: 'https://x/setup.exe', signature: 's', size: 85 * 1024 * 1024 }; };
    });
    await signIn(page);
    await page.waitForFunction(() => S.remote['sky-racer'] && S.remote['sky-racer'].version === '1.3.0');
    const size = async () => {
      await page.waitForFunction(() => document.querySelector('.viewer .facts'));
      return page.$$eval('.viewer .facts tr', (rows) => rows.map((r) => [r.querySelector('th').textContent, r.querySelector('td').textContent]).find(([k]) => k === 'Size')[1]);
    };
    const asked = () => page.evaluate(() => window.__remote);
    await page.evaluate(() => Games.openViewer(Games.byId('sky-racer')));
    assert.equal(await size(), 'Download ' + (await page.evaluate(() => fmtBytes(85 * 1024 * 1024))));
    const before = await asked();
    await page.evaluate(() => { for (const m of modals.slice()) m.close(true); Games.openViewer(Games.byId('sky-racer')); });
    assert.equal(await asked(), before, 'a fresh release is not asked again');
    // A minute later a new version is out: opening the game finds it.
    await page.evaluate(() => {
      for (const m of modals.slice()) m.close(true);
      S.remote['sky-racer'].at -= 61000;
      __override.game_remote = () => { window.__remote++; return { version: '1.4.0', notes: '', pub_date: '2026-12-21T00:00:00Z', url: 'https://x/setup.exe', signature: 's', size: null }; };
      Games.openViewer(Games.byId('sky-racer'));
    });
    await page.waitForFunction(() => S.remote['sky-racer'].version === '1.4.0');
    assert.equal(await size(), '—'); // its server does not say
    await context.close();
  });

  test('every sign-in step starts in its first field', async () => {
    const { page, context } = await bridgePage(ui);
    const focused = () => page.evaluate(() => document.activeElement && document.activeElement.getAttribute('name'));
    for (const [step, first] of [['login', 'identifier'], ['register', 'username'], ['forgot', 'email'], ['tiktok', 'tiktok']]) {
      await page.evaluate((s) => Auth.show(s), step);
      await page.waitForFunction((n) => document.activeElement && document.activeElement.getAttribute('name') === n, first);
      assert.equal(await focused(), first, step);
    }
    await page.evaluate(() => Auth.show('reset'));
    await page.waitForFunction(() => document.activeElement && document.activeElement.getAttribute('autocomplete') === 'one-time-code'
      && document.activeElement.getAttribute('aria-label') === '1');
    await context.close();
  });

  test('a dialog opened from the game popup is drawn over the popup\'s media arrows', async () => {
    const { page, context } = await bridgePage(ui, { viewport: { width: 1280, height: 780 } });
    await signIn(page);
    const top = await page.evaluate(async () => {
      const g = Object.assign({}, Games.byId('zombie-siege'));
      g.screenshots = [g.cover, g.cover];
      const popup = Games.openViewer(g);
      const dlg = modal({ title: 'Verify', body: h('p', 'x') });
      await new Promise((r) => setTimeout(r, 300));
      const arrow = popup.el.querySelector('.v-stage .barrow.next').getBoundingClientRect();
      const x = arrow.left + arrow.width / 2;
      const y = arrow.top + arrow.height / 2;
      const hit = document.elementFromPoint(x, y);
      return { underDialog: dlg.wrap.contains(hit), arrow: !!hit.closest('.barrow') };
    });
    assert.deepEqual(top, { underDialog: true, arrow: false });
    await context.close();
  });
});
