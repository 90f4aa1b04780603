// A Linux player's game popup says when a game runs through Wine: Chromium on the serve shell,
// against torvex-devserver publishing neon-drift for Windows only and sky-forge as a Linux build.
// The Wine runner is a file of the test's (never run here), so it can be there or gone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  startDevServer, startLauncher, launchBrowser, stopAll, buildDir, screenshotDir, tempDir, appPageHelpers,
  skipUnlessBuilt, signIn,
} from './lib/harness.mjs';

const BUILD = buildDir();
const skip = skipUnlessBuilt(['host/torvex', 'devserver/torvex-devserver']);

const USER = 'wineplayer';
const PASS = 'wine-pass-123';
const shots = screenshotDir();
let server;
let app;
let page;
let work;
let runner;
const { setLang } = appPageHelpers(() => page);

const NOTES = {
  ready: { th: 'เกมนี้เป็นโปรแกรม Windows — เล่นบน Linux ผ่าน Wine', en: 'A Windows game — it runs on Linux through Wine' },
  missing: { th: 'เกมนี้เป็นโปรแกรม Windows — ต้องติดตั้ง Wine ก่อน (เช่น sudo apt install wine)', en: 'A Windows game — install Wine first (e.g. sudo apt install wine)' },
};

// The head of a Windows program: what the launcher reads to tell one.
function windowsProgram() {
  const pe = Buffer.alloc(0x200);
  pe.write('MZ', 0, 'latin1');
  pe.writeUInt32LE(0x80, 0x3c);
  pe.write('PE\0\0', 0x80, 'latin1');
  return pe;
}

function setRunner(present) {
  if (present) fs.writeFileSync(runner, '#!/bin/sh\nexit 3\n', { mode: 0o755 });
  else fs.rmSync(runner, { force: true });
}

// The popup of a game once what it shows has come from the host: the release (not installed)
// or the local state (installed) with the Wine state `wine`.
async function openPopup(id, wine) {
  await page.evaluate(() => { for (const m of modals.slice()) m.close(true); });
  await page.evaluate((id) => { delete S.remote[id]; Games._.fetchRemote(Games.byId(id)); }, id);
  await page.waitForFunction(([id, wine]) => {
    const l = S.local[id];
    const src = l && l.installed ? l : S.remote[id];
    return src && (src.version || src.installed) && (src.wine ?? null) === wine;
  }, [id, wine], { timeout: 30_000 });
  await page.evaluate((id) => Games.openViewer(Games.byId(id)), id);
  await page.waitForSelector('.modal-wrap:not(.leaving) .viewer-modal .v-facts .facts');
}

const noteOf = () => page.evaluate(() => {
  const n = document.querySelector('.modal-wrap:not(.leaving) .viewer-modal .v-wine');
  if (!n) return null;
  const box = n.getBoundingClientRect();
  const side = n.closest('.v-side').getBoundingClientRect();
  const inside = box.left >= side.left - 0.5 && box.right <= side.right + 0.5 && box.top >= 0 && box.bottom <= innerHeight;
  return { wine: n.dataset.wine, text: n.textContent, inside, oneIcon: n.querySelectorAll('svg').length === 1 };
});

before(async () => {
  if (skip) return;
  server = await startDevServer();
  work = tempDir('tvx-wine-note-');
  const setup = path.join(work, 'NeonDrift-Setup.exe');
  fs.writeFileSync(setup, windowsProgram());
  const linuxBuild = path.join(work, 'SkyForge-Setup');
  fs.copyFileSync(path.join(BUILD, 'host', 'torvex'), linuxBuild);
  for (const [game, file] of [['neon-drift', setup], ['sky-forge', linuxBuild]]) {
    const r = await server.admin(['publish', '--game', game, '--version', '1.0.0', '--file', file]);
    assert.equal(r.code, 0, r.output);
  }
  const r = await server.admin(['add-user', '--username', USER, '--password', PASS, '--tiktok', 'wineplayer']);
  assert.equal(r.code, 0, r.output);
  runner = path.join(work, 'bin', 'wine');
  fs.mkdirSync(path.dirname(runner));
  setRunner(true);
  app = await startLauncher({ server, configPatch: { wineCommand: runner, winePrefix: path.join(work, 'prefix') } });
  const browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 780 } });
  page.on('pageerror', (e) => console.error('page error:', e));
  await signIn(page, app, USER, PASS);
  await page.waitForFunction(() => S.loaded && S.remote['neon-drift'] && S.remote['neon-drift'].version
    && S.remote['sky-forge'] && S.remote['sky-forge'].version, null, { timeout: 30_000 });
});
after(async () => {
  await stopAll();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the popup says which games run through Wine, and that Wine is needed when it is missing', { skip }, async () => {
  // An installed Windows executable of sky-forge, as a Windows installer in the prefix leaves it
  // (its entry in the launcher's registry store here).
  const installSkyForge = () => {
    const dir = path.join(work, 'Games', 'Sky Forge');
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'SkyForge.exe'), windowsProgram());
    const key = path.join(app.env.TORVEX_REGISTRY, 'HKCU', 'Software', 'Microsoft', 'Windows', 'CurrentVersion', 'Uninstall', 'Sky Forge');
    fs.mkdirSync(key, { recursive: true });
    fs.writeFileSync(path.join(key, 'values.json'), JSON.stringify({
      DisplayVersion: { type: 'REG_SZ', data: '1.0.0' },
      InstallLocation: { type: 'REG_SZ', data: dir },
      DisplayIcon: { type: 'REG_SZ', data: path.join(dir, 'SkyForge.exe') },
    }));
  };
  const table = [
    // [what, game, runner there, before, expected note]
    ['Windows-only release, Wine there', 'neon-drift', true, null, 'ready'],
    ['Windows-only release, Wine missing', 'neon-drift', false, null, 'missing'],
    ['Linux build', 'sky-forge', false, null, null],
    ['installed Windows executable, Wine missing', 'sky-forge', false, installSkyForge, 'missing'],
    ['installed Windows executable, Wine there', 'sky-forge', true, null, 'ready'],
  ];
  for (const [what, id, present, prepare, wine] of table) {
    setRunner(present);
    if (prepare) prepare();
    for (const code of ['th', 'en']) {
      await setLang(code);
      await openPopup(id, wine);
      const note = await noteOf();
      if (!wine) { assert.equal(note, null, `${what} (${code})`); continue; }
      assert.deepEqual(note, { wine, text: NOTES[wine][code], inside: true, oneIcon: true }, `${what} (${code})`);
    }
  }
  await page.evaluate(() => { for (const m of modals.slice()) m.close(true); });
  assert.ok(!fs.existsSync(path.join(work, 'prefix')), 'telling makes no Wine prefix');
});

test('screenshots: the popup\'s Wine notes at 1280 × 780 and 1100 × 680 in both languages', { skip }, async () => {
  for (const [w, hgt] of [[1280, 780], [1100, 680]]) {
    await page.setViewportSize({ width: w, height: hgt });
    for (const [wine, id] of [['missing', 'neon-drift'], ['ready', 'sky-forge']]) {
      setRunner(wine === 'ready');
      for (const code of ['th', 'en']) {
        await setLang(code);
        await openPopup(id, wine);
        const note = await noteOf();
        assert.equal(note && note.inside, true, `${wine} ${code} ${w}x${hgt}`);
        // The popup's buttons stay on screen under the note.
        const fits = await page.evaluate(() => {
          const m = document.querySelector('.modal-wrap:not(.leaving) .viewer-modal');
          const b = m.querySelector('.v-actions').getBoundingClientRect();
          return b.bottom <= innerHeight && b.top > m.querySelector('.v-wine').getBoundingClientRect().bottom;
        });
        assert.equal(fits, true, `${wine} ${code} ${w}x${hgt}`);
        await page.screenshot({ path: path.join(shots, `wine-note-${wine}-${code}-${w}x${hgt}.png`) });
      }
    }
  }
  await page.evaluate(() => { for (const m of modals.slice()) m.close(true); });
});
