// The English table: every Thai text in ui/ has an entry, with the same placeholders; and the
// check itself notices a text that has none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findMissing, nativeMissing, placeholderMismatches, scanCpp, scanScript } from '../../tools/i18n-check/i18n-check.mjs';
import { uiRoot } from './ui_support.mjs';
import { repoRoot } from './lib/harness.mjs';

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

test('every Thai text of the host and the live helper has an English rendering', () => {
  const missing = nativeMissing(repoRoot, uiRoot).map((m) => `${m.file}:${m.line}: ${m.text}`);
  assert.deepEqual(missing, []);
});

test('the programs\' texts: literals joined, comments skipped, a text without an entry found', () => {
  const got = scanCpp([
    'auto a = "ขึ้น" "ต้น: " + x; // "คอมเมนต์"',
    '/* "ไม่นับ" */ char c = \'"\'; auto b = "ปิด ";',
    'auto r = R"(ดิบ "x")";',
  ].join('\n')).map((t) => [t.text, t.line]);
  assert.deepEqual(got, [['ขึ้นต้น: ', 1], ['ปิด ', 2], ['ดิบ "x"', 3]]);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tvx-i18n-native-'));
  try {
    fs.mkdirSync(path.join(dir, 'live-helper'));
    fs.writeFileSync(path.join(dir, 'live-helper', 'x.cpp'), [
      'log("ไม่พบช่อง @" + name + " ใน TikTok");', // pieces of an entry with placeholders
      'fail(std::string("เปิดเกมไม่ได้: ") + why);', // an entry a detail follows
      'fail("ข้อความใหม่ของโปรแกรม");',
    ].join('\n'));
    const got2 = nativeMissing(dir, uiRoot).map((m) => `${m.file}:${m.line}: ${m.text}`);
    assert.deepEqual(got2, ['live-helper/x.cpp:3: ข้อความใหม่ของโปรแกรม']);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
