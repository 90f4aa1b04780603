// Screenshots of the sign-in screen and the app chrome in both languages and every theme at the
// window's minimum size (saved under test-results/screenshots), with a layout check: nothing
// in the card, title bar or sidebar leaves the window or its parent, and every one-line label
// fits or carries its full text as a tooltip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { screenshotDir } from './lib/harness.mjs';
import { previewSuite, watchErrors } from './ui_support.mjs';

const ui = previewSuite();
// Elements of the given roots that stick out of the window, or whose text is cut without a
// tooltip. Returns short descriptions.
function layoutProblems(roots) {
  const out = [];
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : '');
  for (const sel of roots) {
    for (const root of document.querySelectorAll(sel)) {
      if (root.closest('[hidden]')) continue;
      for (const el of [root, ...root.querySelectorAll('*')]) {
        const r = el.getBoundingClientRect();
        if (!r.width || !r.height || el.closest('svg') && el.tagName.toLowerCase() !== 'svg') continue;
        if (getComputedStyle(el).visibility === 'hidden') continue;
        if (r.left < -0.5 || r.top < -0.5 || r.right > vw + 0.5 || r.bottom > vh + 0.5) out.push('outside the window: ' + name(el));
        const cs = getComputedStyle(el);
        const clips = cs.textOverflow === 'ellipsis' && el.scrollWidth > el.clientWidth + 1;
        if (clips && !el.title) out.push('cut without tooltip: ' + name(el) + ' "' + el.textContent.trim() + '"');
        if (!clips && cs.overflowX === 'visible' && el.children.length === 0 && el.scrollWidth > el.clientWidth + 1 && cs.display !== 'inline') {
          out.push('text overflows: ' + name(el) + ' "' + el.textContent.trim() + '"');
        }
      }
    }
  }
  return out;
}

for (const lang of ['th', 'en']) {
  for (const theme of ['red', 'blue', 'purple']) {
    test(`sign-in screen and app chrome, ${lang}, ${theme}`, async () => {
      const context = await ui.browser.newContext({ viewport: { width: 1100, height: 680 }, timezoneId: 'UTC' });
      const page = await context.newPage();
      const errors = watchErrors(page);
      await page.addInitScript(([l, t]) => {
        localStorage.setItem('tvx.settings', JSON.stringify({ lang: l, theme: t, reduceMotion: true }));
      }, [lang, theme]);
      await page.goto(ui.srv.origin + '/index.html');
      await page.waitForSelector('#auth:not([hidden]) #authCard h2');
      await page.evaluate(() => document.fonts.ready);
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
      const dir = screenshotDir();
      assert.deepEqual(await page.evaluate(layoutProblems, ['#authCard', '.titlebar-auth', '.auth-art']), []);
      await page.screenshot({ path: path.join(dir, `ui-signin-${lang}-${theme}.png`) });

      await page.click('.auth-tabs button:nth-of-type(2)');
      assert.deepEqual(await page.evaluate(layoutProblems, ['#authCard']), []);
      if (theme === 'red') await page.screenshot({ path: path.join(dir, `ui-register-${lang}.png`) });
      await page.click('.auth-tabs button:nth-of-type(1)');

      await page.fill('input[name=identifier]', 'demo');
      await page.fill('input[name=password]', 'password123');
      await page.click('#authCard button[type=submit]');
      await page.waitForSelector('#app:not([hidden])');
      await page.waitForFunction(() => performance.getEntriesByName('tvx:library').length > 0);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.deepEqual(await page.evaluate(layoutProblems, ['#app > .titlebar', '#sidebar']), []);
      // The page on screen fills the view (page containers stack, never flow under each other).
      const placed = await page.evaluate(() => {
        const v = document.getElementById('view').getBoundingClientRect();
        return $$('#view > .page').map((p) => { const r = p.getBoundingClientRect(); return [r.top - v.top, r.height - v.height]; });
      });
      assert.ok(placed.length >= 1 && placed.every(([dt, dh]) => dt === 0 && dh === 0), JSON.stringify(placed));
      await page.screenshot({ path: path.join(dir, `ui-app-${lang}-${theme}.png`) });
      if (theme === 'red') {
        await page.click('#userChip');
        await page.waitForSelector('.menu-head');
        assert.deepEqual(await page.evaluate(layoutProblems, ['.menu']), []);
        await page.screenshot({ path: path.join(dir, `ui-usermenu-${lang}.png`) });
      }
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
}
