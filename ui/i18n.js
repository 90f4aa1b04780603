'use strict';
// Language: every on-screen text is written in Thai and passed through tr(); English looks the
// Thai sentence up in EN and falls back to the Thai text when there is no entry.

// Static texts of index.html (elements carrying data-i18n): key -> [Thai, English].
var STATIC = {
  'boot.loading': ['กำลังโหลด…', 'Loading…'],
  'auth.tagline': ['แพลตฟอร์มเกมไลฟ์สด TikTok ครบวงจร', 'The all-in-one TikTok LIVE game platform'],
  'auth.p1': ['ดาวน์โหลด อัปเดต และเล่นเกม TORV ทุกเกมในที่เดียว', 'Download, update and play every TORV game in one place'],
  'auth.p2': ['ระบบไลฟ์ Overlay · Action & Event · TTS ในตัว', 'Built-in live tools: Overlay · Action & Event · TTS'],
  'auth.p3': ['รายงานการใช้งานและสถิติไลฟ์ของคุณ', 'Your usage report and LIVE statistics'],
};

// The English table; no prototype so that "constructor" and friends are never entries.
var EN = Object.create(null);

var TVX_I18N = {
  // Merges entries; only string values count, later entries replace earlier ones.
  add(map) {
    if (!map || typeof map !== 'object') return;
    for (const k of Object.keys(map)) if (typeof map[k] === 'string') EN[k] = map[k];
  },
  has(key) { return Object.prototype.hasOwnProperty.call(EN, key); },
  keys() { return Object.keys(EN); },
};

function lang() {
  if (typeof settings !== 'undefined' && settings) return settings.lang === 'en' ? 'en' : 'th';
  // Still loading: read the stored settings directly; anything odd means English.
  try {
    const raw = window.localStorage.getItem('tvx.settings');
    const v = raw ? JSON.parse(raw) : null;
    return v && typeof v === 'object' && v.lang === 'th' ? 'th' : 'en';
  } catch (_) {
    return 'en';
  }
}

function tr(text, values) {
  let out = text;
  if (lang() === 'en' && typeof text === 'string' && Object.prototype.hasOwnProperty.call(EN, text)) out = EN[text];
  if (values == null || typeof out !== 'string') return out;
  return out.replace(/\{([A-Za-z0-9_]+)\}/g, (_, name) => {
    const v = values[name];
    return v == null ? '' : String(v);
  });
}

function applyStatic(root) {
  const en = lang() === 'en';
  const scope = root || document;
  for (const el of scope.querySelectorAll('[data-i18n]')) {
    const pair = STATIC[el.getAttribute('data-i18n')];
    if (pair) el.textContent = en ? pair[1] : pair[0];
  }
  for (const el of scope.querySelectorAll('.js-lang-label')) el.textContent = en ? 'ภาษาไทย' : 'English';
}
