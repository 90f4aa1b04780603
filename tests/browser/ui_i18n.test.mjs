// The English table: every Thai text in ui/ has an entry, with the same placeholders; and the
// check itself notices a text that has none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findMissing, placeholderMismatches, scanScript } from '../../tools/i18n-check/i18n-check.mjs';
import { uiRoot } from './ui_support.mjs';

test('every Thai text in ui/ has an English entry', () => {
  const missing = findMissing(uiRoot).map((m) => `${m.file}:${m.line}: ${m.text}`);
  assert.deepEqual(missing, []);
});

test('English entries keep the placeholders of their Thai keys', () => {
  assert.deepEqual(placeholderMismatches(uiRoot), []);
});

test('the check finds a text without an entry, and skips keys, comments and mock.js', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tvx-i18n-'));
  try {
    for (const f of ['i18n.js', 'i18n-extra.js']) fs.copyFileSync(path.join(uiRoot, f), path.join(dir, f));
    fs.writeFileSync(path.join(dir, 'page.js'), [
      "const a = tr('ข้อความใหม่ที่ไม่มีในตาราง');",
      "const b = tr('ยกเลิก'); // 'คอมเมนต์ไม่นับ'",
      "TVX.i18n.add({ 'ข้อความของโมดูล': 'Module text' });",
      "const c = tr('ข้อความของโมดูล');",
      "const r = /['\"]/; const d = 'ข้อความหลังนิพจน์';",
      "const e = `แม่แบบ ${a}`;",
    ].join('\n'));
    fs.writeFileSync(path.join(dir, 'mock.js'), "const m = 'ข้อความจากเซิร์ฟเวอร์';");
    fs.writeFileSync(path.join(dir, 'index.html'), '<p data-i18n="boot.loading">กำลังโหลด…</p><p>ไม่มีคีย์</p>');
    const got = findMissing(dir).map((m) => `${m.file}:${m.line}:${m.text}`);
    assert.deepEqual(got, [
      'index.html:1:ไม่มีคีย์',
      'page.js:1:ข้อความใหม่ที่ไม่มีในตาราง',
      'page.js:5:ข้อความหลังนิพจน์',
      'page.js:6:แม่แบบ ${…}',
    ]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('string scanning tells keys, ternaries and division apart', () => {
  const got = scanScript("x = a / 2; y = { 'ก': c ? 'ข' : 'ค' }; z = b /'ง'/ 1;").map((s) => [s.text, s.key]);
  assert.deepEqual(got, [['ก', true], ['ข', false], ['ค', false], ['ง', false]]);
});
