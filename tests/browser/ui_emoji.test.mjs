// The colour emoji the pages show (event types, labels) ship with them: the shipped emoji font
// covers every emoji of the pages' sources, the page loads it from its own origin, and an
// event type's emoji is drawn in its own colours with it (an empty box takes the text colour).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { uiRoot } from './ui_support.mjs';
import { liveSuite, openLive, waitIn } from './lib/live_page.mjs';

const ui = liveSuite();
const FONT = path.join(uiRoot, 'assets/fonts/emoji.woff2');
const isEmoji = (o) => o >= 0x1f000 || (o >= 0x2600 && o <= 0x27bf) || (o >= 0x2b00 && o <= 0x2bff);

function pageEmoji() {
  const out = new Map();
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) { if (e.name !== 'assets') walk(p); continue; }
      if (!/\.(js|html|css)$/.test(e.name) || e.name === 'tts-emoji.js' || e.name === 'mock.js') continue;
      for (const ch of fs.readFileSync(p, 'utf8')) if (isEmoji(ch.codePointAt(0)) && !out.has(ch)) out.set(ch, path.relative(uiRoot, p));
    }
  };
  walk(uiRoot);
  return out;
}

test('the shipped emoji font covers every emoji the pages show', () => {
  assert.ok(fs.existsSync(FONT), 'ui/assets/fonts/emoji.woff2 is shipped (scripts/vendor-fonts)');
  assert.ok(fs.statSync(FONT).size < 200_000, 'the emoji font is a subset');
  // Debian's fontTools (python3-fonttools, installed by scripts/setup) reads the font's cmap.
  const cmap = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
    'import sys, json; from fontTools.ttLib import TTFont; print(json.dumps(sorted(TTFont(sys.argv[1]).getBestCmap())))', FONT]));
  const have = new Set(cmap);
  const used = pageEmoji();
  assert.ok(used.size > 10, 'the scan still finds the pages\' emoji');
  const missing = [...used].filter(([ch]) => !have.has(ch.codePointAt(0))).map(([ch, f]) => `${ch} (${f})`);
  assert.deepEqual(missing, []);
});

test('the event types draw their emoji in their own colours from the shipped font', async () => {
  const { page, errors } = await openLive(ui.browser, ui.srv, {});
  await waitIn(page, () => window.TVXLive._.st.presetsLoaded && window.TVXLive._.activeData());
  await page.evaluate(() => window.TVXLive._.edit((d) => {
    d.actions = [{ id: 'a1', type: 'key', name: 'Jump', command: 'a' }];
    d.events = [{ id: 'e1', type: 'follow', immediateActions: ['a1'] }, { id: 'e2', type: 'chat_cmd', command: '!go', immediateActions: ['a1'] }];
  }));
  await page.evaluate(() => go('actions'));
  await page.waitForSelector('.tvxl-page-actions .tvxl-act-list');
  await page.evaluate(() => document.fonts.ready);
  const faces = await page.evaluate(() => [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'TVX Emoji').map((f) => f.status));
  assert.deepEqual(faces, ['loaded']);
  // Drawn with the shipped font alone in grey: a colour glyph keeps its own colours, while an
  // empty box (or a plain glyph) takes the grey.
  const colourful = await page.evaluate(() => ['🎁', '👤', '💬', '🎲'].map((e) => {
    const c = document.createElement('canvas');
    c.width = c.height = 48;
    const g = c.getContext('2d');
    g.font = '40px "TVX Emoji"';
    g.textBaseline = 'top';
    g.fillStyle = '#808080';
    g.fillText(e, 2, 2);
    const d = g.getImageData(0, 0, 48, 48).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && Math.max(Math.abs(d[i] - 128), Math.abs(d[i + 1] - 128), Math.abs(d[i + 2] - 128)) > 40) n++;
    return n > 40;
  }));
  assert.deepEqual(colourful, [true, true, true, true]);
  assert.deepEqual(errors, []);
  await page.context().close();
});
