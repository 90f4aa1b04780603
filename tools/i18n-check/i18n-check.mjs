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
    if (c === '/' && src[i + 1] === '/') { while (i < n && src[i] !== '\n') i++; continue; }
    if (c === '/' && src[i + 1] === '*') {
      const end = src.indexOf('*/', i + 2);
      const stop = end < 0 ? n : end + 2;
      for (let k = i; k < stop; k++) if (src[k] === '\n') line++;
      i = stop;
      continue;
    }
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
  const code = ['i18n.js', 'i18n-extra.js']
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
    if (rel === 'i18n.js' || rel === 'i18n-extra.js') continue;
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
