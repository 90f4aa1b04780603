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
    composed.forget();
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
  if (lang() === 'en' && typeof text === 'string') {
    if (Object.prototype.hasOwnProperty.call(EN, text)) out = EN[text];
    else if (values == null) return composed.english(text);
  }
  if (typeof out !== 'string') return out;
  // English plurals: "{n|gift|gifts}" takes the first form when n is 1 (the other without values).
  if (out !== text) {
    out = out.replace(/\{([A-Za-z0-9_]+)\|([^|{}]*)\|([^|{}]*)\}/g, (_, name, one, other) =>
      (values != null && Number(String(values[name]).replace(/[,\s]/g, '')) === 1 ? one : other));
  }
  if (values == null) return out;
  return out.replace(/\{([A-Za-z0-9_]+)\}/g, (_, name) => {
    const v = values[name];
    return v == null ? '' : String(v);
  });
}

// Texts the programs compose (the launcher's host, the live helper): a Thai sentence of an entry
// with {placeholders} filled in, or an entry's text followed by a detail ("…ไม่ได้: " and the
// system's reason). In English they are read back into their entry and its values, each value
// translated in turn; what matches nothing stays as it came.
var composed = (function () {
  const THAI = /[\u0E00-\u0E7F]/;
  const NAME = /\{([A-Za-z0-9_]+)\}/;
  const CACHE_MAX = 500;
  let shapes = null;   // entries with placeholders, as patterns; longest first
  let prefixes = null; // entries a detail may follow; longest first
  let cache = new Map();
  const esc = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  function build() {
    shapes = [];
    prefixes = [];
    for (const k of Object.keys(EN)) {
      if (!THAI.test(k)) continue;
      if (NAME.test(k)) {
        const names = [];
        const src = k.split(/(\{[A-Za-z0-9_]+\})/).map((part) => {
          const m = /^\{([A-Za-z0-9_]+)\}$/.exec(part);
          if (!m) return esc(part);
          if (names.indexOf(m[1]) >= 0) return '\\' + (names.indexOf(m[1]) + 1);
          names.push(m[1]);
          return '([\\s\\S]+?)';
        }).join('');
        shapes.push({ re: new RegExp('^' + src + '$'), names, key: k });
      } else if (k.length >= 4) {
        prefixes.push(k);
      }
    }
    shapes.sort((a, b) => b.key.length - a.key.length);
    prefixes.sort((a, b) => b.length - a.length);
  }
  // A detail starts after a separator: never in the middle of a Thai word.
  const joins = (key, rest) => /[\s:(—–-]$/.test(key) || /^[\s:(—–-]/.test(rest);
  function english(text, depth) {
    if (typeof text !== 'string' || !THAI.test(text)) return text;
    if (Object.prototype.hasOwnProperty.call(EN, text)) return EN[text];
    if ((depth || 0) > 3) return text;
    if (!depth && cache.has(text)) return cache.get(text);
    if (!shapes) build();
    let out = text;
    for (const sh of shapes) {
      const m = sh.re.exec(text);
      if (!m) continue;
      const values = {};
      sh.names.forEach((n, i) => { values[n] = english(m[i + 1], (depth || 0) + 1); });
      out = tr(sh.key, values);
      break;
    }
    if (out === text) {
      for (const k of prefixes) {
        if (text.length > k.length && text.startsWith(k) && joins(k, text.slice(k.length))) {
          out = EN[k] + english(text.slice(k.length), (depth || 0) + 1);
          break;
        }
      }
    }
    if (!depth) {
      if (cache.size >= CACHE_MAX) cache = new Map();
      cache.set(text, out);
    }
    return out;
  }
  return {
    english: (text) => english(text, 0),
    forget() { shapes = null; prefixes = null; cache = new Map(); },
  };
})();

function applyStatic(root) {
  const en = lang() === 'en';
  const scope = root || document;
  for (const el of scope.querySelectorAll('[data-i18n]')) {
    const pair = STATIC[el.getAttribute('data-i18n')];
    if (pair) el.textContent = en ? pair[1] : pair[0];
  }
  for (const el of scope.querySelectorAll('.js-lang-label')) el.textContent = en ? 'ภาษาไทย' : 'English';
}

// ── English table: base entries (page shell, sign-in, launcher pages) ──
TVX_I18N.add({
  "กำลังโหลด…": "Loading…",
  "เกิดข้อผิดพลาด ลองใหม่อีกครั้ง": "Something went wrong — please try again",
  "หน้าแรก": "Home",
  "คลังเกมของฉัน": "My library",
  "ไลฟ์สด": "Live",
  "TTS & เสียง": "TTS & Sound",
  "รายงาน": "Report",
  "บัญชี": "Account",
  "ตั้งค่า": "Settings",
  "ระบบไลฟ์": "Live system",
  "บัญชีของฉัน": "My account",
  "มีอัปเดต {n} รายการ": "{n} new {n|update|updates}",
  "ออกจากระบบแล้ว — กรุณาเข้าสู่ระบบใหม่": "Signed out — please sign in again",
  "กำลังตรวจสอบอัปเดต…": "Checking for updates…",
  "กำลังอัปเดต TORVEX เป็นเวอร์ชัน {v}…": "Updating TORVEX to version {v}…",
  "อัปเดตไม่สำเร็จ — ตรวจสอบอินเทอร์เน็ตแล้วลองใหม่": "Update failed — check your internet connection and try again",
  "ดาวน์โหลดอัปเดตไม่สำเร็จ: ": "Downloading the update failed: ",
  "ติดตั้งอัปเดตไม่สำเร็จ: ": "Installing the update failed: ",
  "ลองใหม่": "Retry",
  "ใช้เวอร์ชันเดิมไปก่อน": "Keep using the current version",
  "กำลังอัปเดต TORVEX": "Updating TORVEX",
  "เวอร์ชันใหม่ {v} (ตอนนี้ {c}) — โปรแกรมจะเปิดใหม่เองเมื่อเสร็จ": "New version {v} (current {c}) — the app will restart when done",
  "ยินดีต้อนรับ {name}!": "Welcome, {name}!",
  "ออกจากระบบ?": "Sign out?",
  "เกมที่ติดตั้งยังอยู่ในเครื่อง — เข้าสู่ระบบใหม่ได้ทุกเมื่อ": "Installed games stay on this PC — sign in again any time",
  "ออกจากระบบ": "Sign out",
  "รายงานการใช้งาน": "Usage report",
  "ภาษา": "Language",
  "ไทย": "Thai",
  "เข้าสู่ระบบ": "Sign in",
  "สมัครสมาชิก": "Sign up",
  "เข้าสู่ระบบด้วย Discord": "Sign in with Discord",
  "หรือ": "or",
  "ยินดีต้อนรับกลับ": "Welcome back",
  "เข้าสู่ระบบเพื่อเล่นเกมและใช้ระบบไลฟ์": "Sign in to play and use the live tools",
  "อีเมล หรือ ชื่อผู้ใช้": "Email or username",
  "รหัสผ่าน": "Password",
  "ลืมรหัสผ่าน?": "Forgot password?",
  "กรอกข้อมูลให้ครบ": "Please fill in every field",
  "สร้างบัญชี TORVEX": "Create your TORVEX account",
  "ชื่อผู้ใช้": "Username",
  "ตัวอักษรอังกฤษ ตัวเลข _ และ . ยาว 3-24 ตัว": "Letters, digits, _ and . — 3 to 24 characters",
  "อีเมล": "Email",
  "อย่างน้อย 8 ตัวอักษร": "At least 8 characters",
  "สร้างบัญชี": "Create account",
  "ชื่อผู้ใช้: ตัวอักษรอังกฤษ ตัวเลข _ และ . ยาว 3-24 ตัว": "Username: letters, digits, _ and . — 3 to 24 characters",
  "รูปแบบอีเมลไม่ถูกต้อง": "That email address is not valid",
  "รหัสผ่านต้องยาวอย่างน้อย 8 ตัวอักษร": "The password needs at least 8 characters",
  "กลับไปหน้าเข้าสู่ระบบ": "Back to sign in",
  "ลืมรหัสผ่าน": "Forgot password",
  "กรอกอีเมลของบัญชี เราจะส่งรหัส 6 หลักไปให้ (หมดอายุใน 15 นาที)": "Enter your account email — we will send a 6-digit code (valid 15 minutes)",
  "อีเมลของบัญชี": "Account email",
  "ส่งรหัส 6 หลัก": "Send 6-digit code",
  "ส่งรหัสแล้ว — ตรวจอีเมลของคุณ": "Code sent — check your email",
  "ส่งรหัสอีกครั้ง": "Send the code again",
  "ตั้งรหัสผ่านใหม่": "Set new password",
  "เราส่งรหัสไปที่ {email} แล้ว": "We sent a code to {email}",
  "รหัส 6 หลักจากอีเมล": "6-digit code from the email",
  "รหัสผ่านใหม่": "New password",
  "ยืนยันรหัสผ่านใหม่": "Confirm new password",
  "กรอกรหัส 6 หลักให้ครบ": "Enter all 6 digits",
  "รหัสผ่านทั้งสองช่องไม่ตรงกัน": "The passwords do not match",
  "ตั้งรหัสผ่านใหม่แล้ว": "Password changed",
  "รอการยืนยันจาก Discord": "Waiting for Discord",
  "เราเปิดหน้า Discord ในเบราว์เซอร์แล้ว — กดยืนยันที่นั่น แล้วกลับมาที่โปรแกรมนี้": "Discord opened in your browser — approve there, then come back here",
  "ยกเลิก": "Cancel",
  "ตั้งชื่อบัญชี TikTok": "Set your TikTok name",
  "ขั้นตอนสุดท้ายก่อนเริ่มใช้งาน — เกมและระบบไลฟ์จะเชื่อมกับช่องนี้": "Last step — the games and the live tools connect to this channel",
  "ชื่อบัญชี TikTok (ไม่ต้องใส่ @)": "TikTok username (without @)",
  "ใช้ชื่อเดียวกับช่องที่คุณไลฟ์ — เปลี่ยนได้ทุก 7 วัน": "Use the channel you go LIVE on — it can change every 7 days",
  "บันทึกและเริ่มใช้งาน": "Save and start",
  "ชื่อ TikTok ใช้ได้แค่ตัวอักษร ตัวเลข _ และ . (2-24 ตัว)": "TikTok name: letters, digits, _ and . only (2-24)",
  "บันทึกชื่อ TikTok แล้ว": "TikTok name saved",
  "แพลตฟอร์มเกมไลฟ์สด TikTok ครบวงจร": "The all-in-one TikTok LIVE game platform",
  "ดาวน์โหลด อัปเดต และเล่นเกม TORV ทุกเกมในที่เดียว": "Download, update and play every TORV game in one place",
  "ระบบไลฟ์ Overlay · Action & Event · TTS ในตัว": "Built-in live tools: Overlay · Action & Event · TTS",
  "รายงานการใช้งานและสถิติไลฟ์ของคุณ": "Your usage report and LIVE statistics",
  "ตกลง": "OK",
  "ใช้ไป {u} / {t} ({p}%)": "Used {u} / {t} ({p}%)",
  "ภาษาไทย": "Thai",
  "ปิด": "Close",
  "เปิดลิงก์นี้ไม่ได้": "This link cannot be opened",
  "กำลังนิยม": "Trending",
  "อัปเดตใหม่": "Updated",
  "แนะนำ": "Featured",
  "กำลังติดตั้ง…": "Installing…",
  "รอคิวดาวน์โหลด": "Queued",
  "กำลังเล่น": "Playing",
  "ปิดปรับปรุง": "Maintenance",
  "เร็วๆ นี้": "Coming soon",
  "Roblox — เร็วๆ นี้": "Roblox — coming soon",
  "เล่นไม่ได้ตอนนี้": "Not available",
  "เล่นไม่ได้": "Unavailable",
  "ยังไม่ได้ติดตั้ง": "Not installed",
  "ติดตั้ง": "Install",
  "อัปเดต": "Update",
  "พร้อมเล่น": "Ready",
  "เล่น": "Play",
  "เล่นเกม": "Play game",
  "จัดการเกม": "Manage",
  "เล่นเวอร์ชันเดิม": "Play current version",
  "ปิดเกม": "Close game",
  "ยกเลิกคิว": "Remove from queue",
  "ตรวจสอบไฟล์": "Verify files",
  "ติดตั้งใหม่": "Reinstall",
  "ถอนการติดตั้ง": "Uninstall",
  "ดูรายละเอียด": "Details",
  "ค้นหาเกม…": "Search games…",
  "ทุกเกม": "All games",
  "ติดตั้งแล้ว": "Installed",
  "ล่าสุด": "Latest",
  "ยอดนิยม": "Popular",
  "เล่นล่าสุด": "Recently played",
  "แพลตฟอร์มจัดการเกมไลฟ์สดครบวงจร": "The all-in-one platform for TikTok LIVE games",
  "ดาวน์โหลดเกม": "Download games",
  "อัปเดตอัตโนมัติ": "Auto updates",
  "ระบบไลฟ์ในตัว": "Built-in live tools",
  "เชื่อมต่อ Discord": "Discord sign-in",
  "ดูเกมนี้": "View game",
  "เวอร์ชัน": "Version",
  "ขนาดเกม": "Size",
  "อัปเดตล่าสุด": "Last update",
  "สถานะ": "Status",
  "แกลเลอรี่รูปของเกมนี้": "This game's picture gallery",
  "เกมทั้งหมด": "All games",
  "{n} เกมในเครื่อง · ใช้พื้นที่ {s}": "{n} {n|game|games} on this PC · {s}",
  "อัปเดตทั้งหมด ({n})": "Update all ({n})",
  "ค้นหาในคลัง…": "Search library…",
  "ยังไม่มีเกมในคลัง": "Your library is empty",
  "ติดตั้งเกมจากหน้าแรกแล้วเกมจะมาอยู่ที่นี่": "Install a game from Home and it shows up here",
  "ไปหน้าแรก": "Go to Home",
  "ไม่พบเกม": "No games found",
  "ลองเปลี่ยนคำค้นหรือหมวดหมู่": "Try another search or category",
  "เกมนี้ยังไม่มีไฟล์ติดตั้ง": "This game has no installer yet",
  "อัปเดต {name} เรียบร้อย": "{name} updated",
  "ติดตั้ง {name} เรียบร้อย — พร้อมเล่น!": "{name} installed — ready to play!",
  "ติดตั้ง {name} ไม่สำเร็จ: {e}": "Could not install {name}: {e}",
  "รอคิว": "Queued",
  "กำลังเตรียม…": "Preparing…",
  "กำลังดาวน์โหลด…": "Downloading…",
  "ตรวจลายเซ็น…": "Checking signature…",
  "ดาวน์โหลด / อัปเดต": "Downloads / updates",
  "คลิกเพื่อเปลี่ยนไดรฟ์ / โฟลเดอร์เก็บเกม": "Click to change the game drive / folder",
  "พื้นที่จัดเก็บ": "Storage",
  "อัปเดตทั้งหมด": "Update all",
  "ไม่มีรายการดาวน์โหลด — ทุกเกมเป็นเวอร์ชันล่าสุด": "Nothing to download — every game is up to date",
  "เลือกไดรฟ์หรือโฟลเดอร์ที่จะเก็บเกม เช่น ไดรฟ์ D: ที่มีพื้นที่เหลือมากกว่า": "Choose the drive or folder to store games, e.g. drive D: with more free space",
  "ไดรฟ์ที่เก็บเกม": "Game storage drive",
  "ว่าง {f} จาก {t}": "{f} free of {t}",
  "เกม TORV ทั้งหมด {g}": "All TORV games: {g}",
  "เกมที่ติดตั้งใหม่จะไปอยู่ที่โฟลเดอร์นี้ — เกมที่ติดตั้งแล้วอยู่ที่เดิม (ถ้าจะย้าย ให้ถอนการติดตั้งแล้วติดตั้งใหม่)": "Newly installed games go to this folder — installed games stay where they are (to move one, uninstall it and install again)",
  "กลับไปใช้โฟลเดอร์เริ่มต้นแล้ว": "Switched back to the default folder",
  "เปลี่ยนไดรฟ์ / โฟลเดอร์": "Change drive / folder",
  "เปิดได้ทีละเกม": "One game at a time",
  "{a} เปิดอยู่ — ปิดเกมนั้นแล้วเปิด {b} เลยไหม?": "{a} is running — close it and start {b}?",
  "ปิดแล้วเปิดเกมนี้": "Close it and play",
  "กำลังเปิด {name}…": "Starting {name}…",
  "ทดสอบระบบก่อนเข้าเกม": "Pre-game check",
  "กำลังทดสอบระบบก่อนเข้าเกม {name}…": "Testing everything before {name} opens…",
  "เซิร์ฟเวอร์ TORVEX": "TORVEX server",
  "ไฟล์เกม": "Game files",
  "ระบบไลฟ์ของ TORVEX": "TORVEX live system",
  "ระบบเชื่อมต่อ TikTok LIVE": "TikTok LIVE connection",
  "ยังไม่ได้ทดสอบ": "Not tested yet",
  "ทดสอบไม่ผ่าน — แก้ตามที่บอกแล้วกดทดสอบอีกครั้ง": "Check failed — fix what it says, then test again",
  "ทดสอบอีกครั้ง": "Test again",
  "ออนไลน์": "Online",
  "ไม่พบไฟล์ .exe ของเกม — อาจถูกโปรแกรมสแกนไวรัสลบหรือกักไว้ · เพิ่มโฟลเดอร์เกมเป็นข้อยกเว้นแล้วติดตั้งใหม่": "The game's .exe is missing — an antivirus may have deleted or quarantined it · add the game folder as an exclusion and reinstall",
  "ไม่พบโฟลเดอร์เกม — ติดตั้งเกมใหม่": "The game folder is missing — reinstall the game",
  "ครบ": "OK",
  "ตรวจไฟล์ไม่ได้ — ข้ามไป": "Could not check the files — skipped",
  "ไม่พบ": "not found",
  "ไฟล์ระบบไลฟ์ (tvx-live.exe) หายไป — อาจโดนโปรแกรมสแกนไวรัสลบ · เพิ่ม TORVEX เป็นข้อยกเว้นแล้วติดตั้ง TORVEX ใหม่": "The live system file is missing — an antivirus may have deleted it · add TORVEX as an exclusion and reinstall TORVEX",
  "โปรแกรมสแกนไวรัสบล็อกระบบไลฟ์ — เพิ่มโฟลเดอร์ TORVEX เป็นข้อยกเว้น (Exclusion)": "An antivirus blocked the live system — add the TORVEX folder as an exclusion",
  "Windows ไม่อนุญาตให้เปิดระบบไลฟ์ (Access denied) — เพิ่ม TORVEX เป็นข้อยกเว้นในโปรแกรมสแกนไวรัส": "Windows would not start the live system — add TORVEX as an antivirus exclusion",
  "เปิดระบบไลฟ์ไม่ได้": "Could not start the live system",
  "ระบบไลฟ์ไม่ตอบ — ปิดแล้วเปิด TORVEX ใหม่": "The live system does not answer — restart TORVEX",
  "พอร์ตเกม {p} ถูกโปรแกรมอื่นใช้อยู่ (เช่น KX-FORGE / TORV-Relay) — ปิดโปรแกรมนั้นแล้วทดสอบอีกครั้ง": "Game port {p} is used by another program (e.g. KX-FORGE / TORV-Relay) — close it and test again",
  "พอร์ตเกม {p} ถูกโปรแกรม {n} ใช้อยู่ — ปิดโปรแกรมนั้นแล้วทดสอบอีกครั้ง": "Game port {p} is used by {n} — close that program and test again",
  "พร้อม": "Ready",
  "เชื่อมต่อไลฟ์แล้ว · @{u}": "LIVE connected · @{u}",
  "กำลังทดสอบการเชื่อมต่อ TikTok…": "Testing the TikTok connection…",
  "ระบบไลฟ์ไม่ตอบระหว่างทดสอบ — ปิดแล้วเปิด TORVEX ใหม่": "The live system stopped answering — restart TORVEX",
  "เครื่องนี้ติดต่อ TikTok ไม่ได้": "This PC cannot reach TikTok",
  "ไม่พบช่อง @{u} ใน TikTok — แก้ชื่อ TikTok ในหน้าบัญชี": "The channel @{u} was not found on TikTok — fix the TikTok name on the Account page",
  "ตรวจสถานะช่องไม่ได้": "Could not check the channel",
  "@{u} กำลังไลฟ์ — กำลังเชื่อมต่อ…": "@{u} is live — connecting…",
  "เชื่อมต่อไลฟ์ไม่สำเร็จ": "Could not connect to the LIVE",
  "รอเชื่อมต่อไลฟ์นานเกินไป — เช็คอินเทอร์เน็ตแล้วทดสอบอีกครั้ง": "The LIVE took too long to connect — check the internet and test again",
  "เชื่อมต่อไลฟ์ของคุณแล้ว · @{u}": "Your LIVE is connected · @{u}",
  "ทดสอบเชื่อมต่อไลฟ์จริงกับช่องที่กำลังไลฟ์ในระบบ…": "Testing a real LIVE connection on a channel live in the system…",
  "@{u} ยังไม่ได้ไลฟ์ — จะเชื่อมต่อเองเมื่อเริ่มไลฟ์": "@{u} is not live yet — it connects by itself when the LIVE starts",
  "ทดสอบเชื่อมต่อไลฟ์จริงผ่าน ({s} วินาที)": "Real LIVE connection test passed ({s} s)",
  "เซิร์ฟเวอร์เชื่อมต่อไลฟ์ของ TORVEX ไม่ตอบ — ใช้ช่องทางสำรองแทน": "TORVEX's LIVE sign server does not answer — the backup route was used",
  "ช่องทางเชื่อมต่อไลฟ์ถูกจำกัดชั่วคราว (โควตารายวันหมด) — แจ้งแอดมิน TORVEX": "The LIVE connection route is limited for now (daily quota) — tell the TORVEX admin",
  "เซิร์ฟเวอร์เชื่อมต่อไลฟ์ใช้ไม่ได้ตอนนี้ — ลองอีกครั้งใน 1–2 นาที หรือแจ้งแอดมิน": "The LIVE connection server is not working right now — try again in 1–2 minutes or tell the admin",
  "ทดสอบเชื่อมต่อไลฟ์จริงไม่ผ่าน": "The real LIVE connection test failed",
  "ระบบพร้อม (ตอนนี้ไม่มีช่องที่กำลังไลฟ์ให้ทดสอบเชื่อมต่อจริง)": "Ready (no channel is live right now for a real connection test)",
  "เซิร์ฟเวอร์เชื่อมต่อไลฟ์ของ TORVEX ไม่ตอบ — จะใช้ช่องทางสำรองแทน": "TORVEX's LIVE sign server does not answer — the backup route will be used",
  "ผ่านทุกข้อ — กำลังเปิดเกม": "All passed — opening the game",
  "โปรแกรมสแกนไวรัส / ไฟร์วอลล์สแกน HTTPS ขวางการเชื่อมต่อ TikTok — ปิดการสแกน HTTPS หรือเพิ่ม TORVEX เป็นข้อยกเว้น": "An antivirus / firewall scanning HTTPS blocks TikTok — turn off HTTPS scanning or add TORVEX as an exclusion",
  "หาเซิร์ฟเวอร์ TikTok ไม่เจอ (DNS) — เช็คอินเทอร์เน็ต หรือเปลี่ยน DNS เป็น 1.1.1.1 / 8.8.8.8": "TikTok cannot be found (DNS) — check the internet or switch DNS to 1.1.1.1 / 8.8.8.8",
  "การเชื่อมต่อ TikTok ถูกบล็อก — ไฟร์วอลล์ / โปรแกรมสแกนไวรัส / เครือข่ายนี้ไม่ให้ต่อ TikTok": "TikTok is blocked — a firewall / antivirus / this network does not allow it",
  "TikTok ตอบช้าเกินไป — อินเทอร์เน็ตช้าหรือไม่เสถียร": "TikTok answers too slowly — the internet is slow or unstable",
  "TikTok จำกัดการเชื่อมต่อชั่วคราว — รอ 1–2 นาทีแล้วทดสอบอีกครั้ง": "TikTok is limiting connections — wait 1–2 minutes and test again",
  "ปิด {name} แล้ว": "{name} closed",
  "ไฟล์ของ {name} ครบถ้วน (v{v})": "{name} files are OK (v{v})",
  "ตรวจสอบไฟล์ {name}": "Verify {name}",
  "ยังไม่ได้ติดตั้งเกมนี้": "This game is not installed",
  "ไม่พบไฟล์เกม (.exe)": "The game file (.exe) is missing",
  "ไม่พบตัวถอนการติดตั้ง": "The uninstaller is missing",
  "ไม่พบโฟลเดอร์เกม": "The game folder is missing",
  "มีเวอร์ชันใหม่ v{v}": "New version v{v} available",
  "ถอนการติดตั้ง {name}?": "Uninstall {name}?",
  "ไฟล์เกมจะถูกลบออกจากเครื่อง — ติดตั้งใหม่ได้ทุกเมื่อ": "The game files are removed from this PC — reinstall any time",
  "ถอนการติดตั้ง {name} แล้ว": "{name} uninstalled",
});
