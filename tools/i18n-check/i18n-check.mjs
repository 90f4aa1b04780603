#!/usr/bin/env node
// Lists the Thai texts in ui/ (every .js and .html) that have no English entry.
//
//   node tools/i18n-check/i18n-check.mjs [uiRoot]     exit 1 and print them when any is missing
//
// The English table is what ui/i18n.js and ui/i18n-extra.js add, plus any map literal in any
// script whose keys are Thai texts (a later batch added through TVX_I18N.add / TVX.i18n.add).
// Not counted as texts: comments, map keys, mock.js (it imitates the server, whose messages are
// shown untranslated), and lines carrying the marker "i18n-ignore".
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const THAI = /[\u0E00-\u0E7F]/;
const SKIP_FILES = new Set(['mock.js']);

export function listFiles(root) {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.(js|html)$/.test(e.name)) out.push(p);
    }
  };
  walk(root);
  return out.sort();
}

// A // or /* */ comment starting at i: {end, lines} (where it ends, the line breaks it holds);
// null when none starts there. Scripts and C++ write comments alike.
function commentEnd(src, i) {
  if (src[i] !== '/') return null;
  if (src[i + 1] === '/') {
    const end = src.indexOf('\n', i);
    return { end: end < 0 ? src.length : end, lines: 0 };
  }
  if (src[i + 1] !== '*') return null;
  const close = src.indexOf('*/', i + 2);
  const end = close < 0 ? src.length : close + 2;
  let lines = 0;
  for (let k = i; k < end; k++) if (src[k] === '\n') lines++;
  return { end, lines };
}

// String literals of a script: [{text, line, key, template, dynamic}], comments skipped.
export function scanScript(src) {
  const found = [];
  let i = 0;
  let line = 1;
  let prev = ''; // last significant character, to tell a regex literal from a division
  const n = src.length;
  while (i < n) {
    const c = src[i];
    if (c === '\n') { line++; i++; continue; }
    const skip = commentEnd(src, i);
    if (skip) { line += skip.lines; i = skip.end; continue; }
    if (c === '/' && (prev === '' || '(,=:[!&|?{};+-*%<>~^'.includes(prev))) {
      // a regular expression literal
      i++;
      let inClass = false;
      while (i < n && src[i] !== '\n') {
        if (src[i] === '\\') { i += 2; continue; }
        if (src[i] === '[') inClass = true;
        else if (src[i] === ']') inClass = false;
        else if (src[i] === '/' && !inClass) break;
        i++;
      }
      i++;
      while (i < n && /[a-z]/.test(src[i])) i++;
      prev = 'x';
      continue;
    }
    if (c === '"' || c === "'" || c === '`') {
      const startLine = line;
      let j = i + 1;
      let text = '';
      let dynamic = false;
      while (j < n && src[j] !== c) {
        if (src[j] === '\\') {
          const nx = src[j + 1];
          text += nx === 'n' ? '\n' : nx === 't' ? '\t' : nx;
          j += 2;
          continue;
        }
        if (c === '`' && src[j] === '$' && src[j + 1] === '{') {
          dynamic = true;
          let depth = 0;
          while (j < n) {
            if (src[j] === '{') depth++;
            else if (src[j] === '}' && --depth === 0) break;
            j++;
          }
          text += '${…}';
          j++;
          continue;
        }
        if (src[j] === '\n') line++;
        text += src[j];
        j++;
      }
      i = j + 1;
      let k = i;
      while (k < n && /[ \t]/.test(src[k])) k++;
      const key = src[k] === ':' && prev !== '?';
      found.push({ text, line: startLine, key, template: c === '`', dynamic });
      prev = 'x';
      continue;
    }
    if (!/\s/.test(c)) prev = c;
    i++;
  }
  return found;
}

// Visible Thai text of the markup, outside elements with data-i18n (those use the static table).
export function scanHtml(src) {
  const found = [];
  const body = src.replace(/<script[\s\S]*?<\/script>/gi, '').replace(/<!--[\s\S]*?-->/g, '');
  const re = /<([a-z0-9-]+)([^>]*)>([^<]*)/gi;
  let m;
  while ((m = re.exec(body))) {
    const text = m[3].replace(/&amp;/g, '&').trim();
    if (!text || !THAI.test(text)) continue;
    if (/\sdata-i18n=/.test(m[2])) continue;
    const line = body.slice(0, m.index).split('\n').length;
    found.push({ text, line });
  }
  return found;
}

export function loadTable(uiRoot) {
  const storage = new Map();
  const sandbox = {
    window: { localStorage: { getItem: (k) => storage.get(k) ?? null, setItem() {} } },
    console,
  };
  sandbox.window.window = sandbox.window;
  const ctx = vm.createContext(sandbox);
  const code = ['i18n.js', 'i18n-extra.js', 'i18n-native.js']
    .filter((f) => fs.existsSync(path.join(uiRoot, f)))
    .map((f) => fs.readFileSync(path.join(uiRoot, f), 'utf8'))
    .join('\n;\n');
  vm.runInContext(code + '\n;({ keys: TVX_I18N.keys(), stat: STATIC, en: EN })', ctx);
  const res = vm.runInContext('({ keys: TVX_I18N.keys(), stat: STATIC, en: EN })', ctx);
  return { keys: new Set(res.keys), en: res.en, statics: res.stat };
}

export function findMissing(uiRoot) {
  const { keys, statics } = loadTable(uiRoot);
  const staticThai = new Set(Object.values(statics).map((p) => p[0]));
  const files = listFiles(uiRoot);
  const texts = [];
  for (const file of files) {
    const rel = path.relative(uiRoot, file);
    const src = fs.readFileSync(file, 'utf8');
    const lines = src.split('\n');
    if (file.endsWith('.html')) {
      for (const t of scanHtml(src)) texts.push({ ...t, file: rel });
      continue;
    }
    if (rel === 'i18n.js' || rel === 'i18n-extra.js' || rel === 'i18n-native.js') continue;
    for (const t of scanScript(src)) {
      if (!THAI.test(t.text)) continue;
      if (t.key) { keys.add(t.text); continue; }
      if (SKIP_FILES.has(path.basename(file))) continue;
      if (/i18n-ignore/.test(lines[t.line - 1] || '')) continue;
      texts.push({ ...t, file: rel });
    }
  }
  return texts.filter((t) => !keys.has(t.text) && !staticThai.has(t.text));
}

// String literals of C++ source with their lines, comments skipped; literals that follow each
// other with only space between them are one text.
export function scanCpp(src) {
  const found = [];
  let i = 0;
  let line = 1;
  const n = src.length;
  let last = null; // the literal just read, while only space follows it
  while (i < n) {
    const c = src[i];
    if (c === '\n') { line++; i++; continue; }
    const skip = commentEnd(src, i);
    if (skip) { line += skip.lines; i = skip.end; continue; }
    if (c === "'") { i += src[i + 1] === '\\' ? 4 : 3; last = null; continue; }
    if (c === '"') {
      const raw = src[i - 1] === 'R';
      let j = i + 1;
      let text = '';
      if (raw) {
        const open = src.indexOf('(', j);
        const close = ')' + src.slice(j, open) + '"';
        const end = src.indexOf(close, open);
        text = src.slice(open + 1, end);
        for (const ch of text) if (ch === '\n') line++;
        i = end + close.length;
      } else {
        while (j < n && src[j] !== '"') {
          if (src[j] === '\\') { text += src[j + 1] === 'n' ? '\n' : src[j + 1]; j += 2; continue; }
          text += src[j];
          j++;
        }
        i = j + 1;
      }
      if (last) last.text += text;
      else { last = { text, line }; found.push(last); }
      continue;
    }
    if (!/\s/.test(c)) last = null;
    i++;
  }
  return found;
}

// Where the programs' texts that reach the pages are written: every Thai text there needs an
// English rendering (an entry, a piece of an entry with {placeholders}, or an entry it starts
// with), because the pages translate them as they arrive. Data and pages of their own are not
// such texts.
const NATIVE_DIRS = ['host', 'live-helper', 'core', 'net', 'platform'];
const NATIVE_SKIP = [
  /live-helper\/store\/gift_catalogue\.cpp$/, // gift names: the catalogue's own Thai names
  /host\/session\/discord\.cpp$/,            // the sign-in page shown in the browser
  /live-helper\/overlays\/pages\//,          // overlay pages: Thai on stream by design
];
export function nativeMissing(repoRoot, uiRoot) {
  const keys = new Set(loadTable(uiRoot).keys);
  for (const file of listFiles(uiRoot)) {
    if (!file.endsWith('.js')) continue;
    for (const t of scanScript(fs.readFileSync(file, 'utf8'))) if (t.key && THAI.test(t.text)) keys.add(t.text);
  }
  const pieces = new Set();
  for (const k of keys) for (const p of k.split(/\{[A-Za-z0-9_]+\}/)) if (p.trim()) pieces.add(p.trim());
  const trimmed = new Set([...keys].map((k) => k.trim()));
  const out = [];
  const walk = (dir) => {
    if (!fs.existsSync(dir)) return;
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.(cpp|h)$/.test(e.name) && !NATIVE_SKIP.some((re) => re.test(p))) {
        for (const t of scanCpp(fs.readFileSync(p, 'utf8'))) {
          if (!THAI.test(t.text)) continue;
          const s = t.text.trim();
          if (trimmed.has(s) || pieces.has(s)) continue;
          out.push({ file: path.relative(repoRoot, p), line: t.line, text: t.text });
        }
      }
    }
  };
  for (const d of NATIVE_DIRS) walk(path.join(repoRoot, d));
  return out;
}

// Entries whose English text does not carry the same {placeholders} as the Thai key.
export function placeholderMismatches(uiRoot) {
  const { en } = loadTable(uiRoot);
  const names = (s) => [...String(s).matchAll(/\{[A-Za-z0-9_]+\}/g)].map((m) => m[0]).sort().join(',');
  return Object.keys(en).filter((k) => names(k) !== names(en[k]));
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const root = path.resolve(process.argv[2] || path.join(here, '..', '..', 'ui'));
  const missing = findMissing(root);
  for (const m of missing) console.log(`${m.file}:${m.line}: ${JSON.stringify(m.text)}`);
  const bad = placeholderMismatches(root);
  for (const k of bad) console.log(`placeholders differ: ${JSON.stringify(k)}`);
  if (missing.length || bad.length) {
    console.log(`${missing.length} Thai text(s) without an English entry, ${bad.length} placeholder mismatch(es)`);
    process.exit(1);
  }
  console.log('i18n-check: every Thai text has an English entry');
}
