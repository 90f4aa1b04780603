'use strict';
// Home and library pages, the install queue, downloads drawer and storage footer: object `Games`.
// Everything the server sends (names, taglines, banner texts) goes on screen as text only.

// English for this page's texts; entries the shared table already has are left as they are.
if (typeof TVX_I18N !== 'undefined') {
  const own = {
    'กำลังติดตั้ง…': 'Installing…',
    'รอคิวดาวน์โหลด': 'Queued',
    'กำลังเล่น': 'Playing',
    'ปิดปรับปรุง': 'Maintenance',
    'เร็วๆ นี้': 'Coming soon',
    'Roblox — เร็วๆ นี้': 'Roblox — coming soon',
    'เล่นไม่ได้ตอนนี้': 'Not available',
    'เล่นไม่ได้': 'Unavailable',
    'ยังไม่ได้ติดตั้ง': 'Not installed',
    'ติดตั้ง': 'Install',
    'มีอัปเดต': 'Update available',
    'อัปเดต': 'Update',
    'พร้อมเล่น': 'Ready',
    'เล่น': 'Play',
    'เล่นเกม': 'Play game',
    'กำลังนิยม': 'Trending',
    'อัปเดตใหม่': 'Updated',
    'แนะนำ': 'Featured',
    'เล่นเวอร์ชันเดิม': 'Play current version',
    'ปิดเกม': 'Close game',
    'ยกเลิกคิว': 'Remove from queue',
    'ตรวจสอบไฟล์': 'Verify files',
    'ติดตั้งใหม่': 'Reinstall',
    'ถอนการติดตั้ง': 'Uninstall',
    'ดูรายละเอียด': 'Details',
    'จัดการเกม': 'Manage',
    'ค้นหาเกม…': 'Search games…',
    'ทุกเกม': 'All games',
    'ติดตั้งแล้ว': 'Installed',
    'ล่าสุด': 'Latest',
    'ยอดนิยม': 'Popular',
    'เล่นล่าสุด': 'Recently played',
    'มุมมองตาราง': 'Grid view',
    'มุมมองรายการ': 'List view',
    'แพลตฟอร์มจัดการเกมไลฟ์สดครบวงจร': 'The all-in-one platform for TikTok LIVE games',
    'ดาวน์โหลดเกม': 'Download games',
    'อัปเดตอัตโนมัติ': 'Auto updates',
    'ระบบไลฟ์ในตัว': 'Built-in live tools',
    'เชื่อมต่อ Discord': 'Discord sign-in',
    'ดูเกมนี้': 'View game',
    'ก่อนหน้า': 'Previous',
    'ถัดไป': 'Next',
    'เวอร์ชัน': 'Version',
    'ขนาดเกม': 'Size',
    'อัปเดตล่าสุด': 'Last update',
    'สถานะ': 'Status',
    'แกลเลอรี่รูปของเกมนี้': "This game's picture gallery",
    'แกลเลอรี่รูปยังไม่พร้อม — เร็วๆ นี้': 'The picture gallery is not ready yet — coming soon',
    'เกมทั้งหมด': 'All games',
    'คลังเกมของฉัน': 'My library',
    '{n} เกมในเครื่อง · ใช้พื้นที่ {s}': '{n} games on this PC · {s}',
    'อัปเดตทั้งหมด ({n})': 'Update all ({n})',
    'ค้นหาในคลัง…': 'Search library…',
    'ยังไม่มีเกมในคลัง': 'Your library is empty',
    'ติดตั้งเกมจากหน้าแรกแล้วเกมจะมาอยู่ที่นี่': 'Install a game from Home and it shows up here',
    'ไปหน้าแรก': 'Go to Home',
    'ไม่พบเกม': 'No games found',
    'ลองเปลี่ยนคำค้นหรือหมวดหมู่': 'Try another search or category',
    'เกมนี้ยังไม่มีไฟล์ติดตั้ง': 'This game has no installer yet',
    'อัปเดต {name} เรียบร้อย': '{name} updated',
    'ติดตั้ง {name} เรียบร้อย — พร้อมเล่น!': '{name} installed — ready to play!',
    'ติดตั้ง {name} ไม่สำเร็จ: {e}': 'Could not install {name}: {e}',
    'รอคิว': 'Queued',
    'กำลังเตรียม…': 'Preparing…',
    'กำลังดาวน์โหลด…': 'Downloading…',
    'ตรวจลายเซ็น…': 'Checking signature…',
    'ดาวน์โหลด / อัปเดต': 'Downloads / updates',
    'คลิกเพื่อเปลี่ยนไดรฟ์ / โฟลเดอร์เก็บเกม': 'Click to change the game drive / folder',
    'พื้นที่จัดเก็บ': 'Storage',
    'ใช้ไป {u} / {t} ({p}%)': 'Used {u} / {t} ({p}%)',
    'เปลี่ยน': 'Change',
    'อัปเดตทั้งหมด': 'Update all',
    'ยกเลิก': 'Cancel',
    'ไม่มีรายการดาวน์โหลด — ทุกเกมเป็นเวอร์ชันล่าสุด': 'Nothing to download — every game is up to date',
    'เลือกไดรฟ์หรือโฟลเดอร์ที่จะเก็บเกม เช่น ไดรฟ์ D: ที่มีพื้นที่เหลือมากกว่า':
      'Choose the drive or folder to store games, e.g. drive D: with more free space',
    'ไดรฟ์ที่เก็บเกม': 'Game storage drive',
    'ว่าง {f} จาก {t}': '{f} free of {t}',
    'เกม TORV ทั้งหมด {g}': 'All TORV games: {g}',
    'เกมที่ติดตั้งใหม่จะไปอยู่ที่โฟลเดอร์นี้ — เกมที่ติดตั้งแล้วอยู่ที่เดิม (ถ้าจะย้าย ให้ถอนการติดตั้งแล้วติดตั้งใหม่)':
      'Newly installed games go to this folder — installed games stay where they are (to move one, uninstall it and install again)',
    'ค่าเริ่มต้น': 'Default',
    'เปลี่ยนไดรฟ์ / โฟลเดอร์': 'Change drive / folder',
    'เลือกโฟลเดอร์อื่น (ชื่อยาวเกินไปหรือมีอักขระที่ใช้ไม่ได้)':
      'Pick another folder (too long or has characters that cannot be used)',
    'กลับไปใช้โฟลเดอร์เริ่มต้นแล้ว': 'Switched back to the default folder',
    'เกมที่ติดตั้งใหม่จะไปอยู่ที่ {p}': 'New installs go to {p}',
    'ปิด {name} แล้ว': '{name} closed',
    'ไฟล์ของ {name} ครบถ้วน (v{v})': '{name} files are OK (v{v})',
    'ตรวจสอบไฟล์ {name}': 'Verify {name}',
    'ยังไม่ได้ติดตั้งเกมนี้': 'This game is not installed',
    'ไม่พบไฟล์เกม (.exe)': 'The game file (.exe) is missing',
    'ไม่พบตัวถอนการติดตั้ง': 'The uninstaller is missing',
    'ไม่พบโฟลเดอร์เกม': 'The game folder is missing',
    'มีเวอร์ชันใหม่ v{v}': 'New version v{v} available',
    'ปิด': 'Close',
    'ถอนการติดตั้ง {name}?': 'Uninstall {name}?',
    'ไฟล์เกมจะถูกลบออกจากเครื่อง — ติดตั้งใหม่ได้ทุกเมื่อ': 'The game files are removed from this PC — reinstall any time',
    'ถอนการติดตั้ง {name} แล้ว': '{name} uninstalled',
  };
  const has = typeof TVX_I18N.has === 'function' ? (k) => TVX_I18N.has(k) : () => false;
  TVX_I18N.add(Object.fromEntries(Object.entries(own).filter(([k]) => !has(k))));
}

// The page's own style sheet, beside this script.
(function linkStyles() {
  if (document.querySelector('link[data-home-css]')) return;
  const l = document.createElement('link');
  l.rel = 'stylesheet';
  l.href = 'pages/home.css';
  l.dataset.homeCss = '';
  document.head.appendChild(l);
})();

const Games = (() => {
  // ---- small bridges to the shared core (all optional so a missing piece never breaks a page) ----
  const hx = (name, args) => {
    if (typeof invoke === 'function') return invoke(name, args || {});
    if (typeof host !== 'undefined' && host.invoke) return host.invoke(name, args || {});
    const b = window.__TVX_HOST__;
    return b ? b.invoke(name, args || {}) : Promise.reject('host bridge unavailable');
  };
  const sfx = (n) => { try { if (typeof SFX !== 'undefined' && SFX.play) SFX.play(n); } catch (_) { /* silent */ } };
  const nav = () => { try { if (typeof renderNav === 'function') renderNav(); } catch (e) { console.error(e); } };
  const say = (msg, kind, quiet) => { if (typeof toast === 'function') toast(msg, kind, quiet); };
  const errText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));
  const motionReduced = () => (typeof reduced === 'function' ? reduced() : false);
  const esc = (s) => (window.CSS && CSS.escape ? CSS.escape(String(s)) : String(s).replace(/["\\]/g, '\\$&'));
  const locale = () => (lang() === 'th' ? 'th-TH' : 'en-US');

  // ---- catalogue lookups ----
  const byId = (id) => (S.games || []).find((g) => g && String(g.id) === String(id)) || null;
  const local = (g) => (S.local && S.local[g.id]) || null;
  const isInstalled = (g) => !!(local(g) && local(g).installed);
  // The uninstall entry still exists (a game whose executable vanished is not "installed",
  // yet it can be verified, reinstalled and uninstalled).
  const hasEntry = (g) => { const l = local(g); return !!(l && (l.installed || l.dir)); };
  const isRunning = (g) => !!(local(g) && local(g).running);
  const remoteVer = (g) => { const r = S.remote && S.remote[g.id]; return r && !r.error && r.version ? String(r.version) : null; };
  const upd = (g) => (typeof hasUpdate === 'function' ? hasUpdate(g) : false);
  const inQueue = (id) => (S.queue || []).includes(id);

  // ---- game state ----
  const STATES = {
    installing: { dot: 'red pulse', label: 'กำลังติดตั้ง…' },
    queued: { dot: 'grey', label: 'รอคิวดาวน์โหลด' },
    running: { dot: 'green pulse', label: 'กำลังเล่น', btn: ['ghost', 'stop', 'กำลังเล่น', 'close'] },
    maintenance: { dot: 'yellow', label: 'ปิดปรับปรุง', btn: ['ghost', 'wrench', 'ปิดปรับปรุง', null] },
    soon: { dot: 'grey', label: 'เร็วๆ นี้', btn: ['ghost', 'hourglass', 'เร็วๆ นี้', null] },
    roblox: { dot: 'grey', label: 'Roblox — เร็วๆ นี้', btn: ['ghost', 'hourglass', 'เร็วๆ นี้', null] },
    blocked: { dot: 'grey', label: 'เล่นไม่ได้ตอนนี้', btn: ['ghost', 'lock', 'เล่นไม่ได้', null] },
    install: { dot: 'grey', label: 'ยังไม่ได้ติดตั้ง', btn: ['primary', 'download', 'ติดตั้ง', 'enqueue'] },
    update: { dot: 'blue', label: 'มีอัปเดต', btn: ['primary', 'up-circle', 'อัปเดต', 'enqueue'] },
    play: { dot: 'green', label: 'พร้อมเล่น', btn: ['primary', 'play', 'เล่น', 'play'] },
  };

  function state(g) {
    if (!g) return 'install';
    if (S.installing === g.id) return 'installing';
    if (inQueue(g.id)) return 'queued';
    if (isRunning(g)) return 'running';
    const reason = g.access && typeof g.access === 'object' ? g.access.reason : null;
    if (g.status === 'maintenance' || reason === 'MAINTENANCE') return 'maintenance';
    if (g.status === 'coming_soon' || reason === 'COMING_SOON') return 'soon';
    if (g.platform === 'roblox') return 'roblox';
    if (g.access && typeof g.access === 'object' && g.access.ok === false) return 'blocked';
    if (!isInstalled(g)) return 'install';
    if (upd(g)) return 'update';
    return 'play';
  }

  const BADGES = {
    hot: ['flame', 'กำลังนิยม'],
    new: ['sparkle', 'NEW'],
    updated: ['up-circle', 'อัปเดตใหม่'],
    recommended: ['star', 'แนะนำ'],
  };

  // ---- filtering and sorting ----
  const SORTS = ['latest', 'popular', 'az', 'recent'];
  const timeOf = (v) => { const t = v ? Date.parse(v) : NaN; return Number.isFinite(t) ? t : null; };
  const orderOf = (g) => (typeof g.order === 'number' && Number.isFinite(g.order) ? g.order : Number.MAX_SAFE_INTEGER);
  const byOrder = (a, b) => orderOf(a) - orderOf(b);
  const newerFirst = (ta, tb) => (ta === tb ? 0 : ta === null ? 1 : tb === null ? -1 : tb - ta);

  function offeredCats() {
    return ['all', 'installed'].concat((S.categories || []).filter((c) => c && c.visible !== false).map((c) => String(c.id)));
  }
  function effectiveCat() {
    const c = String(settings.cat == null ? 'all' : settings.cat);
    return offeredCats().includes(c) ? c : 'all';
  }

  function filterList(list, q, cat) {
    const needle = String(q || '').trim().toLowerCase();
    return list.filter((g) => {
      if (needle && !`${g.name || ''} ${g.tagline || ''}`.toLowerCase().includes(needle)) return false;
      if (cat === 'installed') return isInstalled(g);
      if (cat && cat !== 'all') return Array.isArray(g.categories) && g.categories.some((c) => String(c) === cat);
      return true;
    });
  }

  function sortList(list, sort) {
    const out = list.slice();
    const key = SORTS.includes(sort) ? sort : 'latest';
    if (key === 'latest') {
      const pub = (g) => { const r = S.remote && S.remote[g.id]; return r && !r.error ? timeOf(r.pub_date) : null; };
      out.sort((a, b) => newerFirst(pub(a), pub(b)) || byOrder(a, b));
    } else if (key === 'popular') {
      const cnt = (g) => (g.played && Number(g.played.count)) || 0;
      out.sort((a, b) => (b.badge === 'hot') - (a.badge === 'hot') || cnt(b) - cnt(a) || byOrder(a, b));
    } else if (key === 'az') {
      const coll = new Intl.Collator(locale());
      out.sort((a, b) => coll.compare(String(a.name || ''), String(b.name || '')));
    } else {
      const last = (g) => (g.played ? timeOf(g.played.last) : null);
      out.sort((a, b) => newerFirst(last(a), last(b)) || byOrder(a, b));
    }
    return out;
  }

  function homeList() {
    return sortList(filterList(S.games || [], store.get('q', ''), effectiveCat()), settings.sort);
  }
  function libraryGames() {
    return (S.games || []).filter((g) => isInstalled(g) || S.installing === g.id || inQueue(g.id));
  }

  // ---- progress ----
  function progInfo(id) {
    if (S.installing !== id && inQueue(id)) return { text: tr('รอคิว'), frac: 0, indet: false };
    const p = S.prog && S.prog[id];
    if (!p) return { text: tr('กำลังเตรียม…'), frac: 0, indet: true };
    if (p.phase === 'download') {
      if (!(p.total > 0)) return { text: tr('กำลังดาวน์โหลด…'), frac: 0, indet: true };
      const f = Math.min(1, Math.max(0, (Number(p.received) || 0) / p.total));
      return { text: `${Math.floor(f * 100)}%`, frac: f, indet: false };
    }
    if (p.phase === 'verify') return { text: tr('ตรวจลายเซ็น…'), frac: 1, indet: true };
    if (p.phase === 'install') return { text: tr('กำลังติดตั้ง…'), frac: 1, indet: true };
    return { text: tr('กำลังเตรียม…'), frac: 0, indet: true };
  }
  function progDetail(id) {
    const p = S.prog && S.prog[id];
    if (S.installing === id && p && p.phase === 'download' && p.total > 0) {
      let s = `${fmtBytes(Number(p.received) || 0)} / ${fmtBytes(p.total)}`;
      if (p.speed > 0) s += ` · ${fmtBytes(p.speed)}/s`;
      return s;
    }
    return progInfo(id).text;
  }
  // Exponential smoothing so the shown rate does not jump between samples.
  function nextSpeed(prev, payload, now) {
    const old = prev && prev.speed > 0 ? prev.speed : 0;
    if (!prev) return old;
    const dBytes = (Number(payload.received) || 0) - (Number(prev.received) || 0);
    const dt = (now - prev.t) / 1000;
    if (dBytes <= 0 || !(dt > 0)) return old;
    return 0.7 * old + 0.3 * (dBytes / dt);
  }

  // ---- page-local state ----
  let mediaIdx = 0;
  let bannerStop = null;
  let drawerOpen = false;
  let polling = false;
  let searchTimer = 0;
  let viewer = null; // { id, ctl, repaint() }
  let storageDlg = null; // { repaint() }
  const remoteInFlight = new Map();

  // ---- buttons ----
  function progButton(g, large) {
    const info = progInfo(g.id);
    return h('div.prog-btn', {
      class: [info.indet ? 'indet' : '', large ? 'btn-lg' : ''].join(' ').trim() || null,
      data: { prog: g.id },
      style: { '--p': String(info.frac) },
      attrs: { role: 'progressbar' },
      on: { click: (e) => e.stopPropagation(), dblclick: (e) => e.stopPropagation() },
    }, h('span.prog-fill'), h('span.prog-txt', info.text));
  }

  function mainButton(g, large) {
    const st = state(g);
    if (st === 'installing' || st === 'queued') return progButton(g, large);
    const [kind, ic, label0, action] = STATES[st].btn;
    const label = st === 'play' && large ? 'เล่นเกม' : label0;
    const b = h(`button.btn.btn-${kind}.main-btn`, {
      class: large ? 'btn-lg' : null,
      type: 'button',
      disabled: !action,
      data: { state: st },
      on: {
        click: (e) => {
          e.stopPropagation();
          if (action === 'enqueue') enqueue(g);
          else if (action === 'play') play(g);
          else if (action === 'close') closeGame(g);
        },
        dblclick: (e) => e.stopPropagation(),
      },
    }, icon(ic), h('span', tr(label)));
    return b;
  }

  function manageItems(g) {
    const st = state(g);
    const items = [];
    if (st === 'play' || st === 'update') {
      items.push({ icon: 'play', label: tr(st === 'update' ? 'เล่นเวอร์ชันเดิม' : 'เล่น'), onClick: () => play(g) });
    }
    if (st === 'install') items.push({ icon: 'download', label: tr('ติดตั้ง'), onClick: () => enqueue(g) });
    if (st === 'update') items.push({ icon: 'up-circle', label: tr('อัปเดต'), onClick: () => enqueue(g) });
    if (st === 'running') items.push({ icon: 'stop', label: tr('ปิดเกม'), onClick: () => closeGame(g) });
    if (st === 'queued') items.push({ icon: 'x', label: tr('ยกเลิกคิว'), onClick: () => dequeue(g.id) });
    if (hasEntry(g)) {
      const busy = st === 'running' || st === 'installing';
      items.push('sep');
      items.push({ icon: 'shield-check', label: tr('ตรวจสอบไฟล์'), onClick: () => verify(g) });
      items.push({ icon: 'refresh', label: tr('ติดตั้งใหม่'), disabled: busy, onClick: () => enqueue(g) });
      items.push('sep');
      items.push({ icon: 'trash', label: tr('ถอนการติดตั้ง'), danger: true, disabled: busy, onClick: () => uninstall(g) });
    } else if (st !== 'install') {
      items.push({ icon: 'info', label: tr('ดูรายละเอียด'), onClick: () => select(g.id, true) });
    }
    return items;
  }

  function manageButton(g, large) {
    const b = h('button.btn.btn-ghost.gear-btn', {
      class: large ? 'btn-lg' : null,
      type: 'button',
      title: tr('จัดการเกม'),
      attrs: { 'aria-label': tr('จัดการเกม'), 'aria-haspopup': 'menu', 'data-sfx': 'none' },
      on: {
        click: (e) => { e.stopPropagation(); menu(b, manageItems(g), { alignLeft: !!large }); },
        dblclick: (e) => e.stopPropagation(),
      },
    }, icon('gear'), large ? h('span', tr('จัดการเกม')) : null, icon('chev-down', 'chev'));
    return b;
  }

  function dot(st) { return h('span.dot', { class: STATES[st].dot }); }

  // ---- cards ----
  function coverEl(g, cls) {
    const src = safeMedia(g.cover);
    const im = src ? img(src, g.name || '', 'cover-img') : null;
    return im || h('div.cover-ph', h('span', String(g.name || '')));
  }

  function sizeOrVersion(g) {
    const size = g.productName && S.sizes ? S.sizes[g.productName] : undefined;
    if (typeof size === 'number' && isInstalled(g)) return fmtBytes(size);
    const v = remoteVer(g);
    return v ? `v${v}` : '';
  }

  function fillCard(el, g) {
    const st = state(g);
    const badge = g.badge && Object.prototype.hasOwnProperty.call(BADGES, g.badge) ? BADGES[g.badge] : null;
    let veil = null;
    if (st === 'maintenance') veil = h('div.veil', icon('wrench'), h('span', tr('ปิดปรับปรุง')));
    else if (st === 'soon' || st === 'roblox') veil = h('div.veil', icon('hourglass'), h('span', tr('เร็วๆ นี้')));
    clear(el);
    el.dataset.state = st;
    append(el, [
      h('div.cover', coverEl(g), badge ? h('span.badge', { class: `badge-${g.badge}` }, icon(badge[0]), h('span', tr(badge[1]))) : null, veil),
      h('div.card-body',
        h('div.card-text',
          h('div.card-name', { attrs: { 'data-fit': '' } }, String(g.name || '')),
          h('div.card-tag', String(g.tagline || '')),
          h('div.card-status', dot(st), h('span.st-label', tr(STATES[st].label)), h('span.st-right', sizeOrVersion(g)))),
        h('div.card-actions', mainButton(g, false), manageButton(g, false))),
    ]);
  }

  const DOUBLE_CLICK_MS = 260;

  function cardEl(g, i) {
    const el = h('div.card', {
      class: S.sel === g.id ? 'sel' : null,
      data: { id: g.id, news: `game:${g.id}` },
      style: { '--i': String(Math.min(i, 16)) },
      tabIndex: 0,
      on: {
        // The popup waits out the double-click interval: opened at once, it would cover the
        // card and take the second click, so a double click could never play the game.
        click: (e) => {
          if (e.target.closest('button, .prog-btn, .menu')) return;
          select(g.id);
          clearTimeout(el.openTimer);
          if (e.detail > 1) return;
          el.openTimer = setTimeout(() => { if (el.isConnected) openViewer(g); }, DOUBLE_CLICK_MS);
        },
        dblclick: (e) => {
          if (e.target.closest('button, .prog-btn, .menu')) return;
          clearTimeout(el.openTimer);
          if (state(g) === 'play') Games.play(g);
          else openViewer(g);
        },
        keydown: (e) => { if (e.key === 'Enter' && e.target === el) select(g.id); },
      },
    });
    fillCard(el, g);
    return el;
  }

  // Long lists paint their first screenful at once and add the rest a batch per frame, so the
  // first paint does not wait for hundreds of cards.
  const FIRST_CARDS = 24;
  const CARDS_PER_FRAME = 48;
  const pendingGrids = new Set();

  function addCards(job, upto) {
    const frag = document.createDocumentFragment();
    const end = Math.min(job.list.length, upto);
    for (let i = job.next; i < end; i++) frag.appendChild(cardEl(job.list[i], i));
    job.grid.appendChild(frag);
    job.next = end;
    if (job.next >= job.list.length) pendingGrids.delete(job);
  }

  function flushGrids() {
    for (const job of Array.from(pendingGrids)) addCards(job, job.list.length);
  }

  function gridEl(list, emptyView) {
    const grid = h('div.grid', { class: settings.view === 'list' ? 'list' : null });
    if (!list.length) {
      return emptyView || h('div.grid-empty', icon('search'), h('b', tr('ไม่พบเกม')), h('p', tr('ลองเปลี่ยนคำค้นหรือหมวดหมู่')));
    }
    const job = { grid, list, next: 0 };
    pendingGrids.add(job);
    addCards(job, FIRST_CARDS);
    // Each batch goes in right after a frame has been painted, never into the first one.
    const later = () => requestAnimationFrame(() => setTimeout(more, 0));
    const more = () => {
      if (!pendingGrids.has(job)) return;
      if (!grid.isConnected) { pendingGrids.delete(job); return; }
      addCards(job, job.next + CARDS_PER_FRAME);
      if (pendingGrids.has(job)) later();
    };
    if (pendingGrids.has(job)) later();
    return grid;
  }

  function refreshGame(id) {
    const g = byId(id);
    if (!g) return;
    for (const el of document.querySelectorAll(`.card[data-id="${esc(g.id)}"]`)) fillCard(el, g);
    if (viewer && viewer.id === g.id) viewer.repaint();
  }

  // ---- selection ----
  function select(id, scroll) {
    const g = byId(id);
    if (!g) return;
    if (S.sel !== g.id) {
      S.sel = g.id;
      store.set('sel', g.id);
      for (const el of document.querySelectorAll('.card.sel')) el.classList.remove('sel');
      for (const el of document.querySelectorAll(`.card[data-id="${esc(g.id)}"]`)) el.classList.add('sel');
      mediaIdx = 0;
      sfx('select');
    }
    if (scroll) {
      if (!document.querySelector(`.card[data-id="${esc(g.id)}"]`)) flushGrids();
      const card = document.querySelector(`.card[data-id="${esc(g.id)}"]`);
      if (card) card.scrollIntoView({ block: 'center', behavior: motionReduced() ? 'auto' : 'smooth' });
    }
    if (!(S.remote && S.remote[g.id])) fetchRemote(g);
  }

  // ---- banner ----
  function brandSlide() {
    const pad = svgEl('svg', { viewBox: '0 0 220 140', class: 'brand-pad', 'aria-hidden': 'true' });
    pad.appendChild(svgEl('path', {
      d: 'M60 30h100c26 0 44 22 50 52l6 30c3 16-12 26-24 16l-26-22H54l-26 22c-12 10-27 0-24-16l6-30c6-30 24-52 50-52z',
      fill: 'none', stroke: 'var(--accent)', 'stroke-width': '3',
    }));
    pad.appendChild(svgEl('path', { d: 'M58 62v28M44 76h28', stroke: 'var(--accent-2)', 'stroke-width': '4', 'stroke-linecap': 'round' }));
    pad.appendChild(svgEl('circle', { cx: '152', cy: '68', r: '6', fill: 'none', stroke: 'var(--accent)', 'stroke-width': '3' }));
    pad.appendChild(svgEl('circle', { cx: '170', cy: '84', r: '6', fill: 'none', stroke: 'var(--accent-2)', 'stroke-width': '3' }));
    const points = ['ดาวน์โหลดเกม', 'อัปเดตอัตโนมัติ', 'ระบบไลฟ์ในตัว', 'เชื่อมต่อ Discord'];
    return h('div.slide.slide-brand.on',
      h('div.slide-brand-text',
        h('div.brand.brand-md', h('span.brand-mark'), h('span.brand-word', h('b', 'TORVEX'), h('i', 'ARCADIA'))),
        h('h2', tr('แพลตฟอร์มจัดการเกมไลฟ์สดครบวงจร')),
        h('ul.brand-points', points.map((p) => h('li', icon('check'), h('span', tr(p)))))),
      pad);
  }

  function bannerEl() {
    const list = (Array.isArray(S.banners) ? S.banners : []).filter((b) => b && safeMedia(b.image));
    const wrap = h('div.banner');
    if (!list.length) { wrap.appendChild(brandSlide()); return wrap; }
    const slides = list.map((b, i) => {
      const g = b.game != null ? byId(b.game) : null;
      const link = !g && typeof b.url === 'string' && /^https:\/\//i.test(b.url) ? b.url : null;
      const s = h('div.slide', {
        class: [i === 0 ? 'on' : '', g || link ? 'link' : ''].join(' ').trim() || null,
        style: { backgroundImage: `url("${String(safeMedia(b.image)).replace(/["\\\n]/g, encodeURIComponent)}")` },
        on: { click: () => { if (g) select(g.id, true); else if (link) openExternal(link); } },
      },
      h('div.shade'),
      h('div.slide-text',
        b.title ? h('h2', String(b.title)) : null,
        b.subtitle ? h('p', String(b.subtitle)) : null,
        g ? h('button.btn.btn-primary.btn-sm', { type: 'button', on: { click: (e) => { e.stopPropagation(); select(g.id, true); } } }, h('span', tr('ดูเกมนี้'))) : null));
      return s;
    });
    append(wrap, slides);
    if (slides.length < 2) return wrap;
    let cur = 0;
    let timer = 0;
    wrap.classList.add('with-arrows');
    const dots = slides.map((_, i) => h('button.bdot', {
      type: 'button', class: i === 0 ? 'on' : null, attrs: { 'aria-label': String(i + 1), 'data-sfx': 'select' },
      on: { click: (e) => { e.stopPropagation(); show(i); } },
    }));
    function show(i) {
      cur = (i + slides.length) % slides.length;
      slides.forEach((s, k) => s.classList.toggle('on', k === cur));
      dots.forEach((d, k) => d.classList.toggle('on', k === cur));
      arm();
    }
    function arm() {
      clearTimeout(timer);
      timer = setTimeout(() => { if (document.visibilityState === 'visible' && wrap.isConnected) show(cur + 1); else arm(); }, 6500);
    }
    append(wrap, [
      h('button.barrow.prev', { type: 'button', attrs: { 'aria-label': tr('ก่อนหน้า') }, on: { click: (e) => { e.stopPropagation(); show(cur - 1); } } }, icon('chev-left')),
      h('button.barrow.next', { type: 'button', attrs: { 'aria-label': tr('ถัดไป') }, on: { click: (e) => { e.stopPropagation(); show(cur + 1); } } }, icon('chev-right')),
      h('div.bdots', dots),
    ]);
    wrap.addEventListener('pointerenter', () => clearTimeout(timer));
    wrap.addEventListener('pointerleave', arm);
    arm();
    bannerStop = () => clearTimeout(timer);
    return wrap;
  }
  function stopBanner() { if (bannerStop) bannerStop(); bannerStop = null; }

  // ---- toolbar and lists ----
  function viewSwitch(redraw) {
    const mk = (v, ic, label) => h('button.seg-btn', {
      type: 'button', class: settings.view === v || (v === 'grid' && settings.view !== 'list') ? 'on' : null,
      title: tr(label), attrs: { 'aria-label': tr(label), 'data-sfx': 'select', 'data-view': v },
      on: { click: () => { setSetting('view', v); redraw(); } },
    }, icon(ic));
    return h('div.seg.view-seg', mk('grid', 'library', 'มุมมองตาราง'), mk('list', 'list', 'มุมมองรายการ'));
  }

  function setSetting(key, value) {
    settings[key] = value;
    if (typeof saveSettings === 'function') saveSettings();
    bus.emit('settings', { key, value });
  }

  function homeToolbar(redrawList) {
    const search = field({ icon: 'search', placeholder: tr('ค้นหาเกม…'), value: store.get('q', '') || '', maxlength: 80 });
    search.el.classList.add('home-search');
    search.input.addEventListener('input', () => {
      store.set('q', search.input.value);
      clearTimeout(searchTimer);
      searchTimer = setTimeout(redrawList, 140);
    });
    const cats = [{ value: 'all', label: tr('ทุกเกม') }]
      .concat((S.categories || []).filter((c) => c && c.visible !== false)
        .map((c) => ({ value: String(c.id), label: String((lang() === 'en' && c.nameEn) || c.name || c.id) })))
      .concat([{ value: 'installed', label: tr('ติดตั้งแล้ว') }]);
    const catDd = dropdown(cats, effectiveCat(), (v) => { setSetting('cat', v); redrawList(); }, { icon: 'gamepad' });
    catDd.classList.add('cat-dd');
    const sorts = [
      { value: 'latest', label: tr('ล่าสุด') }, { value: 'popular', label: tr('ยอดนิยม') },
      { value: 'az', label: 'A-Z' }, { value: 'recent', label: tr('เล่นล่าสุด') },
    ];
    const sortDd = dropdown(sorts, SORTS.includes(settings.sort) ? settings.sort : 'latest', (v) => { setSetting('sort', v); redrawList(); }, { icon: 'trend' });
    sortDd.classList.add('sort-dd');
    const vs = viewSwitch(() => { redrawList(); vs.querySelectorAll('.seg-btn').forEach((b) => b.classList.toggle('on', b.dataset.view === (settings.view === 'list' ? 'list' : 'grid'))); });
    return h('div.toolbar.home-tools', search.el, catDd, sortDd, vs);
  }

  function placeholders() {
    return h('div.grid', { class: settings.view === 'list' ? 'list' : null },
      Array.from({ length: 8 }, (_, i) => h('div.card.ph', { style: { '--i': String(i) } }, h('div.cover'), h('div.card-body', h('div.ph-line'), h('div.ph-line.short')))));
  }

  // ---- home page ----
  function renderHome(container) {
    stopBanner();
    container.classList.add('edge');
    const listBox = h('section.home-list');
    const drawList = () => {
      const list = homeList();
      if (S.loaded && list.length && !byId(S.sel)) { S.sel = list[0].id; store.set('sel', S.sel); }
      else if (S.loaded && !byId(S.sel) && (S.games || []).length) { S.sel = S.games[0].id; store.set('sel', S.sel); }
      clear(listBox);
      append(listBox, [
        h('h3.list-head', tr('เกมทั้งหมด'), h('span.count', S.loaded ? ` (${list.length})` : '')),
        S.loaded ? gridEl(list) : placeholders(),
      ]);
    };
    const scroller = h('div.home-scroll', bannerEl(), homeToolbar(drawList), listBox);
    drawList();
    append(container, [scroller, footEl()]);
    if (drawerOpen) container.appendChild(drawerEl());
  }

  // ---- library page ----
  function libraryUpdates() {
    return libraryGames().filter((g) => upd(g) && S.installing !== g.id && !inQueue(g.id));
  }

  // The library head (count, size, "Update all") follows the queue and the storage figures.
  function fillLibHead(box) {
    const games = libraryGames();
    const bytes = games.reduce((s, g) => {
      const v = g.productName && S.sizes ? S.sizes[g.productName] : undefined;
      return typeof v === 'number' && isInstalled(g) ? s + v : s;
    }, 0);
    const n = libraryUpdates().length;
    clear(box);
    append(box, [
      h('div',
        h('div.eyebrow', 'LIBRARY'),
        h('h1.page-title', tr('คลังเกมของฉัน')),
        h('div.page-sub', tr('{n} เกมในเครื่อง · ใช้พื้นที่ {s}', { n: nf(games.length), s: fmtBytes(bytes) }))),
      n ? h('button.btn.btn-primary.update-all', {
        type: 'button', on: { click: () => libraryUpdates().forEach((g) => enqueue(g)) },
      }, icon('up-circle'), h('span', tr('อัปเดตทั้งหมด ({n})', { n }))) : null,
    ]);
  }
  function renderLibHead() {
    for (const box of document.querySelectorAll('.lib-head')) fillLibHead(box);
  }

  function renderLibrary(container) {
    stopBanner();
    container.classList.add('edge');
    const games = libraryGames();
    const head = h('div.page-head.lib-head');
    fillLibHead(head);
    const search = field({ icon: 'search', placeholder: tr('ค้นหาในคลัง…'), value: store.get('q', '') || '', maxlength: 80 });
    search.el.classList.add('lib-search');
    const listBox = h('section.home-list');
    const drawList = () => {
      const needle = String(store.get('q', '') || '').trim().toLowerCase();
      const list = needle ? games.filter((g) => String(g.name || '').toLowerCase().includes(needle)) : games;
      const empty = games.length ? null : h('div.grid-empty.lib-empty', icon('library'),
        h('b', tr('ยังไม่มีเกมในคลัง')), h('p', tr('ติดตั้งเกมจากหน้าแรกแล้วเกมจะมาอยู่ที่นี่')),
        h('button.btn.btn-primary', { type: 'button', on: { click: () => go('home') } }, icon('home'), h('span', tr('ไปหน้าแรก'))));
      clear(listBox);
      listBox.appendChild(S.loaded ? gridEl(list, empty) : placeholders());
    };
    search.input.addEventListener('input', () => { store.set('q', search.input.value); drawList(); });
    drawList();
    const tools = h('div.toolbar.lib-tools', search.el, viewSwitch(() => { rerenderIf('library'); }));
    append(container, [h('div.home-scroll', head, tools, listBox), footEl()]);
    if (drawerOpen) container.appendChild(drawerEl());
  }

  function rerenderIf(page) {
    if (S.page === page && typeof go === 'function') go(page, { force: true, silent: true });
  }

  // ---- popup viewer ----
  function mediaList(g) {
    const out = [];
    const shots = (Array.isArray(g.screenshots) ? g.screenshots : []).map((s) => safeMedia(s)).filter(Boolean);
    const cover = safeMedia(g.cover);
    const vid = typeof safeVideo === 'function' ? safeVideo(g.video) : null;
    if (vid) out.push({ kind: 'video', src: vid, poster: shots[0] || cover || null });
    for (const s of shots) out.push({ kind: 'image', src: s });
    if (!out.length && cover) out.push({ kind: 'image', src: cover });
    return out;
  }

  function factsRows(g) {
    const l = local(g);
    const r = S.remote && S.remote[g.id];
    let ver;
    if (isInstalled(g)) ver = `v${l.version ? l.version : '?'}`;
    else if (remoteVer(g)) ver = `v${remoteVer(g)}`;
    else if (r && r.error) ver = '—';
    else if (!g.updater) ver = '—';
    else ver = h('span.spin');
    const size = g.productName && S.sizes ? S.sizes[g.productName] : undefined;
    const st = state(g);
    const rows = [
      ['เวอร์ชัน', ver],
      ['ขนาดเกม', typeof size === 'number' && isInstalled(g) ? fmtBytes(size) : '—'],
      ['อัปเดตล่าสุด', r && !r.error && r.pub_date ? fmtDate(r.pub_date) : '—'],
      ['สถานะ', h('span.st', dot(st), h('span', tr(STATES[st].label)))],
    ];
    return h('table.facts', h('tbody', rows.map(([k, v]) => h('tr', h('th', tr(k)), h('td', v)))));
  }

  function openViewer(g) {
    if (!g) return;
    if (viewer) viewer.ctl.close(true);
    const items = mediaList(g);
    if (mediaIdx >= items.length) mediaIdx = 0;
    const savedIdx = mediaIdx;
    const stage = h('div.v-stage');
    const thumbs = h('div.v-thumbs');
    const factsBox = h('div.v-facts');
    const actBox = h('div.v-actions');

    const drawMedia = () => {
      clear(stage);
      const it = items[mediaIdx];
      if (!it) { stage.appendChild(h('div.cover-ph', h('span', String(g.name || '')))); }
      else if (it.kind === 'image') { stage.appendChild(img(it.src, g.name || '', 'v-img') || h('div.cover-ph')); }
      else {
        const poster = it.poster ? img(it.poster, g.name || '', 'v-img') : h('div.cover-ph');
        const playB = h('button.v-play', {
          type: 'button', attrs: { 'aria-label': tr('เล่น') },
          on: {
            click: () => {
              const v = h('video.v-video', { src: it.src, controls: true, autoplay: true, playsInline: true });
              v.volume = 0.6;
              clear(stage); stage.appendChild(v);
            },
          },
        }, icon('play'));
        append(stage, [poster, playB]);
      }
      if (items.length >= 2) {
        append(stage, [
          h('button.barrow.prev', { type: 'button', attrs: { 'aria-label': tr('ก่อนหน้า') }, on: { click: () => step(-1) } }, icon('chev-left')),
          h('button.barrow.next', { type: 'button', attrs: { 'aria-label': tr('ถัดไป') }, on: { click: () => step(1) } }, icon('chev-right')),
        ]);
      }
      thumbs.querySelectorAll('.v-thumb').forEach((t, i) => t.classList.toggle('on', i === mediaIdx));
    };
    const step = (d) => { mediaIdx = (mediaIdx + d + items.length) % items.length; drawMedia(); };
    if (items.length >= 2) {
      items.forEach((it, i) => thumbs.appendChild(h('button.v-thumb', {
        type: 'button', attrs: { 'data-sfx': 'select' }, on: { click: () => { mediaIdx = i; drawMedia(); } },
      }, img(it.kind === 'video' ? it.poster : it.src, '', 'v-thumb-img'), it.kind === 'video' ? h('span.v-tag', icon('play')) : null)));
    }

    const repaint = () => {
      clear(factsBox); factsBox.appendChild(factsRows(g));
      clear(actBox);
      const main = mainButton(g, true);
      if (main.tagName === 'BUTTON' && !main.disabled) {
        main.addEventListener('click', () => setTimeout(() => { if (viewer && viewer.ctl === ctl) ctl.close(true); }, 120));
      }
      append(actBox, [main, manageButton(g, true)]);
    };

    const logo = safeMedia(g.logo) || safeMedia(g.cover);
    const desc = [g.tagline, g.description].filter((t) => t).map(String);
    const body = h('div.viewer',
      h('div.v-media', stage, items.length >= 2 ? thumbs : null),
      h('div.v-side',
        h('div.v-title', logo ? img(logo, '', 'v-logo') : null, h('h2', String(g.name || ''))),
        h('p.v-desc', desc.flatMap((t, i) => (i ? [h('br'), t] : [t]))),
        factsBox,
        actBox,
        h('button.btn.btn-ghost.v-gallery', {
          type: 'button', data: { news: 'gallery:btn' },
          on: { click: () => openGallery(g) },
        }, icon('image'), h('span', tr('แกลเลอรี่รูปของเกมนี้')))));

    const onKey = (e) => {
      if (!viewer || viewer.ctl !== ctl || items.length < 2) return;
      const layer = document.getElementById('layer');
      const top = layer && layer.lastElementChild;
      if (top && !top.contains(body)) return;
      if (document.querySelector('.menu')) return;
      if (e.target && /^(INPUT|TEXTAREA|SELECT)$/.test(e.target.tagName)) return;
      if (e.key === 'ArrowLeft') { e.preventDefault(); step(-1); }
      else if (e.key === 'ArrowRight') { e.preventDefault(); step(1); }
    };
    const ctl = modal({
      size: 'xl',
      body,
      onClose: () => {
        document.removeEventListener('keydown', onKey);
        if (viewer && viewer.ctl === ctl) viewer = null;
        mediaIdx = savedIdx;
      },
    });
    ctl.el.classList.add('viewer-modal');
    viewer = { id: g.id, ctl, repaint };
    document.addEventListener('keydown', onKey);
    drawMedia();
    repaint();
    if (!(S.remote && S.remote[g.id]) && g.updater) fetchRemote(g);
    if (typeof News !== 'undefined' && News && typeof News.applyDots === 'function') {
      try { News.applyDots(ctl.el); } catch (e) { console.error(e); }
    }
    return ctl;
  }

  function openGallery(g) {
    if (typeof Gallery !== 'undefined' && Gallery && typeof Gallery.open === 'function') {
      try { return Gallery.open(g, viewer && viewer.ctl); } catch (e) { console.error(e); }
    }
    say(tr('แกลเลอรี่รูปยังไม่พร้อม — เร็วๆ นี้'), 'info');
    return null;
  }

  // ---- install queue ----
  function enqueue(g) {
    if (!g) return;
    if (!g.updater || !g.pubkey) { say(tr('เกมนี้ยังไม่มีไฟล์ติดตั้ง'), 'err'); return; }
    if (S.installing === g.id || inQueue(g.id)) return;
    S.queue.push(g.id);
    sfx('select');
    refreshGame(g.id); nav(); renderDrawer(); renderFoot();
    pump();
  }

  function dequeue(id) {
    const i = S.queue.indexOf(id);
    if (i < 0) return;
    S.queue.splice(i, 1);
    refreshGame(id); nav(); renderDrawer(); renderFoot();
  }

  async function pump() {
    while (!S.installing) {
      const id = S.queue.shift();
      if (id === undefined) return;
      const g = byId(id);
      if (!g) continue;
      S.installing = id;
      S.prog[id] = { game: id, phase: 'prepare', received: 0, total: 0, t: performance.now(), speed: 0 };
      refreshGame(id); renderDrawer(); renderFoot(); nav();
      const wasInstalled = isInstalled(g);
      try {
        const info = await hx('game_install', {
          gameId: String(g.id), productName: g.productName, exe: g.exe || null,
          updater: g.updater, pubkey: g.pubkey, folder: settings.folder || null,
        });
        if (info && typeof info === 'object') S.local[id] = info;
        sfx('installed');
        say(wasInstalled ? tr('อัปเดต {name} เรียบร้อย', { name: g.name }) : tr('ติดตั้ง {name} เรียบร้อย — พร้อมเล่น!', { name: g.name }), 'ok', true);
      } catch (e) {
        say(tr('ติดตั้ง {name} ไม่สำเร็จ: {e}', { name: g.name, e: errText(e) }), 'err');
      }
      S.installing = null;
      delete S.prog[id];
      refreshGame(id); renderDrawer(); renderFoot(); nav();
      refreshStorage();
    }
  }

  function onProgress(p) {
    if (!p || typeof p !== 'object' || p.game == null) return;
    const id = String(p.game);
    // Only the game being installed has progress; a stray late event must not leave a bar behind.
    if (S.installing !== id) return;
    const now = performance.now();
    const prev = S.prog[id];
    S.prog[id] = {
      game: id, phase: String(p.phase || ''), received: Number(p.received) || 0, total: Number(p.total) || 0,
      t: now, speed: nextSpeed(prev, p, now),
    };
    const info = progInfo(id);
    for (const el of document.querySelectorAll(`[data-prog="${esc(id)}"]`)) {
      el.style.setProperty('--p', String(info.frac));
      el.classList.toggle('indet', info.indet);
      const t = el.querySelector('.prog-txt');
      if (t) t.textContent = info.text;
    }
    const detail = progDetail(id);
    for (const el of document.querySelectorAll(`[data-prog-sub="${esc(id)}"]`)) el.textContent = detail;
    for (const box of document.querySelectorAll('.dl-toggle')) {
      const mini = box.querySelector('.foot-mini-text');
      const bar = box.querySelector('.foot-mini-bar');
      const g = byId(id);
      if (mini) mini.textContent = `${g ? g.name : id} · ${detail}`;
      if (bar) { bar.style.setProperty('--p', String(info.frac)); bar.classList.toggle('indet', info.indet); }
    }
  }

  // ---- footer, drawer, storage ----
  function updateRows() {
    return (S.games || []).filter((g) => upd(g) && S.installing !== g.id && !inQueue(g.id));
  }

  function footEl() {
    const el = h('div.home-foot');
    fillFoot(el);
    return el;
  }

  function fillFoot(el) {
    clear(el);
    const ig = S.installing ? byId(S.installing) : null;
    let dlInner;
    if (ig) {
      const info = progInfo(ig.id);
      dlInner = [
        h('div.foot-mini-text', `${ig.name} · ${progDetail(ig.id)}`),
        h('div.bar.foot-mini-bar', { class: info.indet ? 'indet' : null, style: { '--p': String(info.frac) } }, h('span')),
      ];
    } else {
      const n = S.queue.length + (S.installing ? 1 : 0) + updateRows().length;
      dlInner = [h('div.foot-title', icon('download'), h('span', tr('ดาวน์โหลด / อัปเดต')), h('span.count', ` (${n})`))];
    }
    const dl = h('div.foot-box.dl-toggle', {
      class: drawerOpen ? 'open' : null, tabIndex: 0, attrs: { role: 'button', 'aria-expanded': drawerOpen ? 'true' : 'false' },
      on: {
        click: toggleDrawer,
        keydown: (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); toggleDrawer(); } },
      },
    }, dlInner, icon('chev-up', 'chev'));
    const st = S.storage;
    const disk = st && st.disk;
    let used = '…';
    let frac = 0;
    if (disk && disk.total > 0) {
      const u = Math.max(0, disk.total - disk.free);
      frac = u / disk.total;
      used = tr('ใช้ไป {u} / {t} ({p}%)', { u: fmtBytes(u), t: fmtBytes(disk.total), p: Math.round(frac * 100) });
    } else if (st) used = '—';
    const sb = h('div.foot-box.storage-box', {
      title: tr('คลิกเพื่อเปลี่ยนไดรฟ์ / โฟลเดอร์เก็บเกม'), tabIndex: 0, attrs: { role: 'button' },
      on: {
        click: openStorage,
        keydown: (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); openStorage(); } },
      },
    },
    h('div.foot-title', icon('database'), h('span', tr('พื้นที่จัดเก็บ')), h('span.foot-used', used), h('span.tag', tr('เปลี่ยน'))),
    h('div.bar', { class: frac > 0.9 ? 'warn' : null, style: { '--p': String(frac) } }, h('span')));
    append(el, [dl, sb]);
  }

  function renderFoot() {
    for (const el of document.querySelectorAll('.home-foot')) fillFoot(el);
    renderLibHead();
  }

  function toggleDrawer() {
    drawerOpen = !drawerOpen;
    const page = document.querySelector('.page-home:not(.exit), .page-library:not(.exit)');
    if (drawerOpen) {
      if (page && !page.querySelector('.drawer:not(.leaving)')) page.appendChild(drawerEl());
    } else {
      for (const d of document.querySelectorAll('.drawer:not(.leaving)')) {
        d.classList.add('leaving');
        setTimeout(() => d.remove(), 200);
      }
    }
    renderFoot();
  }

  function drawerEl() {
    const d = h('div.drawer', { attrs: { role: 'region', 'aria-label': tr('ดาวน์โหลด / อัปเดต') } });
    fillDrawer(d);
    return d;
  }

  function renderDrawer() {
    for (const d of document.querySelectorAll('.drawer:not(.leaving)')) fillDrawer(d);
  }

  function smallCover(g) {
    const src = safeMedia(g.cover);
    return h('div.dr-cover', src ? img(src, '', 'dr-img') : null);
  }

  function fillDrawer(d) {
    clear(d);
    const ups = updateRows();
    const rows = [];
    const ig = S.installing ? byId(S.installing) : null;
    if (ig) {
      const info = progInfo(ig.id);
      rows.push(h('div.dr-row.dr-installing', { data: { id: ig.id } }, smallCover(ig),
        h('div.dr-main', h('div.dr-name', String(ig.name || '')), h('div.dr-sub', { data: { progSub: ig.id } }, progDetail(ig.id)),
          h('div.bar', { class: info.indet ? 'indet' : null, data: { prog: ig.id }, style: { '--p': String(info.frac) } }, h('span')))));
    }
    for (const id of S.queue) {
      const g = byId(id);
      if (!g) continue;
      rows.push(h('div.dr-row.dr-queued', { data: { id: g.id } }, smallCover(g),
        h('div.dr-main', h('div.dr-name', String(g.name || '')), h('div.dr-sub', tr('รอคิว')), h('div.bar', { style: { '--p': '0' } }, h('span'))),
        h('button.btn.btn-ghost.btn-sm', { type: 'button', on: { click: () => dequeue(g.id) } }, h('span', tr('ยกเลิก')))));
    }
    for (const g of ups) {
      rows.push(h('div.dr-row.dr-update', { data: { id: g.id } }, smallCover(g),
        h('div.dr-main', h('div.dr-name', String(g.name || '')), h('div.dr-sub', `v${local(g).version} → v${remoteVer(g)}`)),
        h('button.btn.btn-primary.btn-sm', { type: 'button', on: { click: () => enqueue(g) } }, h('span', tr('อัปเดต')))));
    }
    append(d, [
      h('div.dr-head', h('b', tr('ดาวน์โหลด / อัปเดต')),
        ups.length > 1 ? h('button.btn.btn-primary.btn-sm.dr-all', { type: 'button', on: { click: () => updateRows().forEach((g) => enqueue(g)) } }, h('span', tr('อัปเดตทั้งหมด'))) : null,
        h('button.btn.btn-ghost.btn-sm.dr-x', { type: 'button', attrs: { 'aria-label': tr('ปิด') }, on: { click: toggleDrawer } }, icon('x'))),
      rows.length ? h('div.dr-rows', rows) : h('div.dr-empty', tr('ไม่มีรายการดาวน์โหลด — ทุกเกมเป็นเวอร์ชันล่าสุด')),
    ]);
  }

  // A path the installers cannot take: a quote breaks their argument, and long paths break them.
  function folderRefused(p) {
    return typeof p !== 'string' || p.includes('"') || Array.from(p).length > 190;
  }

  async function openStorage() {
    let defaultFolder = '';
    const driveLine = h('div.st-drive');
    const bar = h('div.bar.st-bar', h('span'));
    const total = h('div.st-total');
    const folderField = field({ icon: 'folder', value: '', maxlength: 1000 });
    folderField.input.readOnly = true;
    folderField.el.classList.add('st-folder');
    const repaint = () => {
      const st = S.storage;
      const disk = st && st.disk;
      clear(driveLine);
      append(driveLine, [h('b', tr('ไดรฟ์ที่เก็บเกม')), h('span', disk && disk.total > 0
        ? tr('ว่าง {f} จาก {t}', { f: fmtBytes(disk.free), t: fmtBytes(disk.total) }) : '…')]);
      const frac = disk && disk.total > 0 ? Math.max(0, disk.total - disk.free) / disk.total : 0;
      bar.style.setProperty('--p', String(frac));
      bar.classList.toggle('warn', frac > 0.9);
      total.textContent = tr('เกม TORV ทั้งหมด {g}', { g: fmtBytes(st && typeof st.total === 'number' ? st.total : 0) });
      folderField.input.value = settings.folder || (st && st.folder) || defaultFolder || '';
    };
    const store_ = async (value) => {
      setSetting('folder', value);
      if (!value && !defaultFolder) { try { defaultFolder = String(await hx('default_games_folder')); } catch (_) { /* keep */ } }
      folderField.input.value = value || defaultFolder;
      await refreshStorage();
      repaint();
      if (!value) folderField.input.value = defaultFolder || folderField.input.value;
    };
    const body = h('div.storage-dlg', driveLine, bar, total, folderField.el,
      h('p.help', tr('เกมที่ติดตั้งใหม่จะไปอยู่ที่โฟลเดอร์นี้ — เกมที่ติดตั้งแล้วอยู่ที่เดิม (ถ้าจะย้าย ให้ถอนการติดตั้งแล้วติดตั้งใหม่)')));
    const ctl = modal({
      title: tr('พื้นที่จัดเก็บ'),
      lead: tr('เลือกไดรฟ์หรือโฟลเดอร์ที่จะเก็บเกม เช่น ไดรฟ์ D: ที่มีพื้นที่เหลือมากกว่า'),
      body,
      size: 'mid',
      actions: [
        { label: tr('ค่าเริ่มต้น'), icon: 'reset', onClick: async () => {
          await store_('');
          say(tr('กลับไปใช้โฟลเดอร์เริ่มต้นแล้ว'), 'ok');
        } },
        { label: tr('เปลี่ยนไดรฟ์ / โฟลเดอร์'), icon: 'folder', kind: 'btn-primary', onClick: async (c, btn) => {
          let p;
          setBusy(btn, true);
          try { p = await hx('pick_folder'); } catch (e) { say(errText(e), 'err'); return; } finally { setBusy(btn, false); }
          if (p == null || p === '') return;
          if (folderRefused(p)) { say(tr('เลือกโฟลเดอร์อื่น (ชื่อยาวเกินไปหรือมีอักขระที่ใช้ไม่ได้)'), 'err'); return; }
          await store_(p);
          say(tr('เกมที่ติดตั้งใหม่จะไปอยู่ที่ {p}', { p }), 'ok');
        } },
      ],
      onClose: () => { storageDlg = null; },
    });
    ctl.el.classList.add('storage-modal');
    storageDlg = { repaint };
    repaint();
    try { defaultFolder = String(await hx('default_games_folder')); } catch (_) { /* none */ }
    if (storageDlg) repaint();
    refreshStorage();
    return ctl;
  }

  // ---- game actions ----
  // ---- play flow: one game at a time, a launch pass, the pre-game check, then game_launch ----
  let playing = false;
  async function play(g) {
    if (!g || playing) return;
    playing = true;
    try {
      const other = runningGame();
      if (other && other.id !== g.id) {
        const ok = await confirmDialog(tr('เปิดได้ทีละเกม'), tr('{a} เปิดอยู่ — ปิดเกมนั้นแล้วเปิด {b} เลยไหม?', { a: other.name, b: g.name }), tr('ปิดแล้วเปิดเกมนี้'));
        if (!ok) return;
        try {
          await hx('game_close', { productName: other.productName, exe: other.exe || null });
        } catch (e) { say(errText(e), 'err'); return; }
      }
      const pass = await api('/tvx/launch', { game: g.id });
      if (!pass || !pass.success) {
        if (pass && pass.code === 'NEEDS_TIKTOK') askTikTok(pass);
        else say(errMsg(pass), 'err');
        return;
      }
      const ok = await preflight(g, pass);
      if (!ok) return;
      const gi = ok.game && typeof ok.game === 'object' ? ok.game : {};
      try {
        await hx('game_launch', { productName: gi.productName || g.productName, exe: gi.exe || g.exe || null, token: ok.token });
      } catch (e) { say(errText(e), 'err'); return; }
      sfx('launch');
      say(tr('กำลังเปิด {name}…', { name: g.name }), 'info', true);
      S.local[g.id] = Object.assign({}, S.local[g.id] || {}, { running: true });
      refreshGame(g.id);
      nav();
      setTimeout(pollLocal, 2500);
    } finally {
      playing = false;
    }
  }

  // The TikTok dialog in its required form belongs to the account page; without it the
  // server's message is shown.
  function askTikTok(answer) {
    const A = window.Account;
    const open = A && (A.tiktokDialog || A.openTikTok);
    if (typeof open === 'function') {
      try { open.call(A, { required: true }); return; } catch (e) { console.error(e); }
    }
    say(errMsg(answer), 'err');
  }

  // Reasons for the live helper's start error, tested in this order.
  function liveStartReason(err) {
    const e = String(err || '');
    if (/not found|cannot find|ไม่พบ/i.test(e) || /os error 2(?!\d)/i.test(e)) {
      return tr('ไฟล์ระบบไลฟ์ (tvx-live.exe) หายไป — อาจโดนโปรแกรมสแกนไวรัสลบ · เพิ่ม TORVEX เป็นข้อยกเว้นแล้วติดตั้ง TORVEX ใหม่');
    }
    if (/os error 22[56](?!\d)|virus/i.test(e)) return tr('โปรแกรมสแกนไวรัสบล็อกระบบไลฟ์ — เพิ่มโฟลเดอร์ TORVEX เป็นข้อยกเว้น (Exclusion)');
    if (/os error 5(?!\d)|access is denied/i.test(e)) return tr('Windows ไม่อนุญาตให้เปิดระบบไลฟ์ (Access denied) — เพิ่ม TORVEX เป็นข้อยกเว้นในโปรแกรมสแกนไวรัส');
    return tr('เปิดระบบไลฟ์ไม่ได้') + (e ? ' — ' + e : '');
  }
  const TIKTOK_WHY = {
    cert: 'โปรแกรมสแกนไวรัส / ไฟร์วอลล์สแกน HTTPS ขวางการเชื่อมต่อ TikTok — ปิดการสแกน HTTPS หรือเพิ่ม TORVEX เป็นข้อยกเว้น',
    dns: 'หาเซิร์ฟเวอร์ TikTok ไม่เจอ (DNS) — เช็คอินเทอร์เน็ต หรือเปลี่ยน DNS เป็น 1.1.1.1 / 8.8.8.8',
    blocked: 'การเชื่อมต่อ TikTok ถูกบล็อก — ไฟร์วอลล์ / โปรแกรมสแกนไวรัส / เครือข่ายนี้ไม่ให้ต่อ TikTok',
    timeout: 'TikTok ตอบช้าเกินไป — อินเทอร์เน็ตช้าหรือไม่เสถียร',
    rate: 'TikTok จำกัดการเชื่อมต่อชั่วคราว — รอ 1–2 นาทีแล้วทดสอบอีกครั้ง',
  };
  const whyText = (why) => (Object.prototype.hasOwnProperty.call(TIKTOK_WHY, why) ? tr(TIKTOK_WHY[why]) : '');
  const PF_ROWS = [
    ['server', 'globe', 'เซิร์ฟเวอร์ TORVEX'],
    ['files', 'folder', 'ไฟล์เกม'],
    ['live', 'live', 'ระบบไลฟ์ของ TORVEX'],
    ['tiktok', 'tiktok', 'ระบบเชื่อมต่อ TikTok LIVE'],
  ];
  const PF_MARKS = { ok: 'check-circle', fail: 'x-circle', warn: 'alert', skip: 'minus' };
  const pfSleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const liveMod = () => window.TVXLive || null;

  // The pre-game check: answers the launch pass when every row passed (warnings included), or
  // false when it was cancelled or closed after a failure. Nothing arriving after a cancel acts.
  function preflight(g, pass) {
    return new Promise((resolve) => {
      let over = false;
      const rows = {};
      const list = h('div.pf-rows');
      for (const [id, ic, label] of PF_ROWS) {
        const mark = h('span.pf-mark', h('i.pf-spin'));
        const why = h('small.pf-why');
        const el = h('div.pf-row', { data: { row: id, state: 'wait' } }, h('span.pf-ic', icon(ic)), h('div.pf-txt', h('b', tr(label)), why), mark);
        rows[id] = { el, why, mark, state: 'wait' };
        list.appendChild(el);
      }
      const head = h('p.pf-head', tr('กำลังทดสอบระบบก่อนเข้าเกม {name}…', { name: g.name }));
      const acts = h('div.modal-actions.pf-acts');
      const ctl = modal({ title: tr('ทดสอบระบบก่อนเข้าเกม'), body: h('div.pf', head, list, acts), dismissable: false, size: 'mid' });
      ctl.el.classList.add('pf-modal');
      const button = (label, kind, onClick) => h('button.btn', { type: 'button', class: kind, on: { click: onClick } }, h('span', label));
      const finish = (value, silent) => {
        if (over) return;
        over = true;
        ctl.close(silent);
        resolve(value);
      };
      const setActs = (...btns) => { clear(acts); append(acts, btns); };
      setActs(button(tr('ยกเลิก'), 'btn-ghost', () => finish(false)));

      const CANCELLED = {};
      const alive = () => { if (over) throw CANCELLED; };
      const set = (id, state, text) => {
        const r = rows[id];
        r.state = state;
        r.el.dataset.state = state;
        r.why.textContent = text || '';
        clear(r.mark).appendChild(state === 'wait' ? h('i.pf-spin') : icon(PF_MARKS[state]));
      };
      const note = (id, text) => { rows[id].why.textContent = text; };
      class Fail { constructor(id, text) { this.id = id; this.text = text; } }
      const fail = (id, text) => { throw new Fail(id, text); };

      async function steps() {
        set('server', 'ok', tr('ออนไลน์'));
        await pfSleep(120);
        alive();

        let ver = null;
        try { ver = await hx('game_verify', { productName: g.productName, exe: g.exe || null, updater: null }); } catch (_) { ver = null; }
        alive();
        const issues = ver && Array.isArray(ver.issues) ? ver.issues : null;
        if (!issues) set('files', 'warn', tr('ตรวจไฟล์ไม่ได้ — ข้ามไป'));
        else if (issues.indexOf('exe_missing') >= 0) fail('files', tr('ไม่พบไฟล์ .exe ของเกม — อาจถูกโปรแกรมสแกนไวรัสลบหรือกักไว้ · เพิ่มโฟลเดอร์เกมเป็นข้อยกเว้นแล้วติดตั้งใหม่'));
        else if (issues.indexOf('folder_missing') >= 0) fail('files', tr('ไม่พบโฟลเดอร์เกม — ติดตั้งเกมใหม่'));
        else set('files', 'ok', tr('ครบ'));

        let info = null;
        try { info = await hx('live_info'); } catch (_) { info = null; }
        alive();
        if (!(info && info.running && info.ready)) {
          try { info = await hx('live_start', { args: {} }); } catch (e) { info = { running: false, lastError: errText(e) }; }
          alive();
        }
        if (!info || !info.running) fail('live', liveStartReason(info && info.lastError));
        const L = liveMod();
        let health = null;
        for (let i = 0; i < 20 && !health; i++) {
          if (L && L.authed) {
            try { health = await L.health(); } catch (_) { health = null; }
            alive();
          }
          if (!health && i < 19) { await pfSleep(400); alive(); }
        }
        if (!health) fail('live', tr('ระบบไลฟ์ไม่ตอบ — ปิดแล้วเปิด TORVEX ใหม่'));
        if (health.bridgeOk === false) fail('live', tr('พอร์ตเกม {p} ถูกโปรแกรมอื่นใช้อยู่ (เช่น KX-FORGE / TORV-Relay) — ปิดโปรแกรมนั้นแล้วทดสอบอีกครั้ง', { p: health.bridgePort }));
        set('live', 'ok', tr('พร้อม'));

        await tiktokStep(L, health);
      }

      async function tiktokStep(L, health) {
        const acc = S.account || {};
        const u = String(acc.tiktok || '').replace(/^@+/, '').trim();
        const tk = health && health.tiktok && typeof health.tiktok === 'object' ? health.tiktok : {};
        if (tk.state === 'connected') { set('tiktok', 'ok', tr('เชื่อมต่อไลฟ์แล้ว · @{u}', { u: tk.username || u })); return; }
        note('tiktok', tr('กำลังทดสอบการเชื่อมต่อ TikTok…'));
        let pr = null;
        try { pr = await L.probe(u); } catch (_) { pr = null; }
        alive();
        if (!pr || typeof pr !== 'object') fail('tiktok', tr('ระบบไลฟ์ไม่ตอบระหว่างทดสอบ — ปิดแล้วเปิด TORVEX ใหม่'));
        const apiR = pr.api || {};
        const user = pr.user || {};
        if (apiR.ok === false) fail('tiktok', whyText(apiR.why) || (tr('เครื่องนี้ติดต่อ TikTok ไม่ได้') + (apiR.error ? ' — ' + apiR.error : '')));
        if (user.why === 'notfound') fail('tiktok', tr('ไม่พบช่อง @{u} ใน TikTok — แก้ชื่อ TikTok ในหน้าบัญชี', { u }));
        const notes = [];
        if (user.ok === false) notes.push(tr('ตรวจสถานะช่องไม่ได้'));
        const signDown = !!(pr.sign && pr.sign.ok === false);
        const line = (parts, warn) => set('tiktok', warn ? 'warn' : 'ok', parts.join(' · '));

        if (user.live === true) {
          note('tiktok', tr('@{u} กำลังไลฟ์ — กำลังเชื่อมต่อ…', { u }));
          try { await L.connectNow(); } catch (_) { /* the readings tell */ }
          alive();
          let connected = false;
          for (let i = 1; i <= 50 && !connected; i++) {
            await pfSleep(500);
            alive();
            let hh = null;
            try { hh = await L.health(); } catch (_) { hh = null; }
            alive();
            const t = hh && hh.tiktok ? hh.tiktok : {};
            if (t.state === 'connected') connected = true;
            else if (t.state === 'error' && i >= 7) fail('tiktok', tr('เชื่อมต่อไลฟ์ไม่สำเร็จ') + (t.message ? ' — ' + t.message : ''));
          }
          if (!connected) fail('tiktok', tr('รอเชื่อมต่อไลฟ์นานเกินไป — เช็คอินเทอร์เน็ตแล้วทดสอบอีกครั้ง'));
          line([tr('เชื่อมต่อไลฟ์ของคุณแล้ว · @{u}', { u })].concat(notes), notes.length > 0);
          return;
        }

        note('tiktok', tr('ทดสอบเชื่อมต่อไลฟ์จริงกับช่องที่กำลังไลฟ์ในระบบ…'));
        const tt = await api('/tvx/live/test-target');
        alive();
        const targets = tt && tt.success && Array.isArray(tt.targets) ? tt.targets.filter((x) => typeof x === 'string' && x).slice(0, 10) : [];
        let test = null;
        if (targets.length) {
          try { test = await L.testLive(targets); } catch (_) { test = null; }
          alive();
        }
        Promise.resolve().then(() => L.connectNow()).catch(() => false);
        const notLive = tr('@{u} ยังไม่ได้ไลฟ์ — จะเชื่อมต่อเองเมื่อเริ่มไลฟ์', { u });
        if (test && test.ok === true) {
          const secs = (Number(test.ms) / 1000 || 0).toFixed(1);
          if (test.via === 'euler') notes.push(tr('เซิร์ฟเวอร์เชื่อมต่อไลฟ์ของ TORVEX ไม่ตอบ — ใช้ช่องทางสำรองแทน'));
          line([tr('ทดสอบเชื่อมต่อไลฟ์จริงผ่าน ({s} วินาที)', { s: secs })].concat(notes, [notLive]), notes.length > 0);
          return;
        }
        if (test && test.why !== 'none' && test.why !== 'ended') {
          if (test.why === 'signlimit') fail('tiktok', tr('ช่องทางเชื่อมต่อไลฟ์ถูกจำกัดชั่วคราว (โควตารายวันหมด) — แจ้งแอดมิน TORVEX'));
          if (test.why === 'sign') fail('tiktok', tr('เซิร์ฟเวอร์เชื่อมต่อไลฟ์ใช้ไม่ได้ตอนนี้ — ลองอีกครั้งใน 1–2 นาที หรือแจ้งแอดมิน'));
          fail('tiktok', whyText(test.why) || (tr('ทดสอบเชื่อมต่อไลฟ์จริงไม่ผ่าน') + (test.error ? ' — ' + test.error : '')));
        }
        const parts = [tr('ระบบพร้อม (ตอนนี้ไม่มีช่องที่กำลังไลฟ์ให้ทดสอบเชื่อมต่อจริง)')];
        if (signDown) parts.push(tr('เซิร์ฟเวอร์เชื่อมต่อไลฟ์ของ TORVEX ไม่ตอบ — จะใช้ช่องทางสำรองแทน'));
        line(parts.concat(notes, [notLive]), true);
      }

      steps().then(async () => {
        if (over) return;
        head.textContent = tr('ผ่านทุกข้อ — กำลังเปิดเกม');
        sfx('ok');
        await pfSleep(700);
        finish(pass, true);
      }, (e) => {
        if (over || e === CANCELLED) return;
        const f = e instanceof Fail ? e : new Fail('live', errText(e));
        set(f.id, 'fail', f.text);
        for (const id of Object.keys(rows)) if (rows[id].state === 'wait') set(id, 'skip', tr('ยังไม่ได้ทดสอบ'));
        head.textContent = tr('ทดสอบไม่ผ่าน — แก้ตามที่บอกแล้วกดทดสอบอีกครั้ง');
        sfx('err');
        setActs(button(tr('ปิด'), 'btn-ghost', () => finish(false)), button(tr('ทดสอบอีกครั้ง'), 'btn-primary', async () => {
          if (over) return;
          over = true;
          ctl.close(true);
          const fresh = await api('/tvx/launch', { game: g.id });
          resolve(await preflight(g, fresh && fresh.success ? fresh : pass));
        }));
      });
    });
  }

  async function closeGame(g) {
    try {
      await hx('game_close', { productName: g.productName, exe: g.exe || null });
      say(tr('ปิด {name} แล้ว', { name: g.name }), 'ok');
    } catch (e) {
      say(errText(e), 'err');
    }
    pollLocal();
  }

  const ISSUES = {
    not_installed: 'ยังไม่ได้ติดตั้งเกมนี้',
    exe_missing: 'ไม่พบไฟล์เกม (.exe)',
    uninstaller_missing: 'ไม่พบตัวถอนการติดตั้ง',
    folder_missing: 'ไม่พบโฟลเดอร์เกม',
  };

  async function verify(g) {
    let r;
    try {
      r = await hx('game_verify', { productName: g.productName, exe: g.exe || null, updater: g.updater || null });
    } catch (e) { say(errText(e), 'err'); return null; }
    const issues = Array.isArray(r && r.issues) ? r.issues : [];
    if (r && r.ok && !issues.length && !r.outdated) {
      say(tr('ไฟล์ของ {name} ครบถ้วน (v{v})', { name: g.name, v: r.version || '?' }), 'ok');
      return null;
    }
    const lines = issues.map((c) => h('li.issue', icon('x-circle'), h('span', Object.prototype.hasOwnProperty.call(ISSUES, c) ? tr(ISSUES[c]) : String(c))));
    if (r && r.outdated && r.remote) lines.push(h('li.issue.outdated', icon('up-circle'), h('span', tr('มีเวอร์ชันใหม่ v{v}', { v: r.remote }))));
    const fine = !issues.length;
    return modal({
      title: tr('ตรวจสอบไฟล์ {name}', { name: g.name }),
      body: h('ul.verify-list', lines),
      actions: [
        { label: tr('ปิด') },
        { label: tr(fine ? 'อัปเดต' : 'ติดตั้งใหม่'), kind: 'btn-primary', icon: fine ? 'up-circle' : 'refresh', onClick: (c) => { c.close(true); enqueue(g); } },
      ],
    });
  }

  async function uninstall(g) {
    const ok = await confirmDialog(tr('ถอนการติดตั้ง {name}?', { name: g.name }),
      tr('ไฟล์เกมจะถูกลบออกจากเครื่อง — ติดตั้งใหม่ได้ทุกเมื่อ'), tr('ถอนการติดตั้ง'), true);
    if (!ok) return;
    try {
      const info = await hx('game_uninstall', { productName: g.productName, exe: g.exe || null });
      if (info && typeof info === 'object') S.local[g.id] = info;
      say(tr('ถอนการติดตั้ง {name} แล้ว', { name: g.name }), 'ok');
    } catch (e) {
      say(errText(e), 'err');
    }
    refreshGame(g.id);
    refreshStorage();
    nav();
    rerenderIf('library');
  }

  // ---- refreshes driven by the timers ----
  const changedInfo = (a, b) => !a || !!a.installed !== !!b.installed || !!a.running !== !!b.running || (a.version || null) !== (b.version || null);

  // The local state of many games in one bridge call: one message per tick instead of one per
  // game keeps the tick's main-thread cost flat as the catalogue grows. A host without the
  // batched command is asked game by game.
  async function localInfos(list) {
    const asked = list.map((g) => ({ productName: g.productName, exe: g.exe || null }));
    try {
      const infos = await hx('games_local', { games: asked });
      if (Array.isArray(infos) && infos.length === list.length) return infos;
    } catch (_) { /* fall back below */ }
    const infos = [];
    for (const a of asked) {
      try { infos.push(await hx('game_local', a)); } catch (_) { infos.push(null); }
    }
    return infos;
  }

  async function pollLocal() {
    if (polling || !(S.games || []).length) return;
    polling = true;
    const changed = [];
    try {
      const list = S.games.filter((g) => g && g.platform !== 'roblox' && g.productName);
      const infos = list.length ? await localInfos(list) : [];
      list.forEach((g, i) => {
        const info = infos[i];
        if (!info || typeof info !== 'object') return;
        const old = S.local[g.id];
        S.local[g.id] = info;
        if (changedInfo(old, info)) changed.push(g.id);
      });
    } finally {
      polling = false;
    }
    changed.forEach(refreshGame);
    if (changed.length) { nav(); renderFoot(); renderDrawer(); }
    return changed;
  }

  function fetchRemote(g) {
    if (!g || !g.updater) return Promise.resolve();
    if (remoteInFlight.has(g.id)) return remoteInFlight.get(g.id);
    const p = (async () => {
      try {
        const r = await hx('game_remote', { updater: g.updater });
        S.remote[g.id] = Object.assign({}, r, { at: Date.now() });
      } catch (e) {
        S.remote[g.id] = { error: errText(e), at: Date.now() };
      }
      remoteInFlight.delete(g.id);
      refreshGame(g.id);
    })();
    remoteInFlight.set(g.id, p);
    return p;
  }

  async function refreshRemote() {
    const list = (S.games || []).filter((g) => g && g.updater && g.platform !== 'roblox');
    const ordered = list.filter(isInstalled).concat(list.filter((g) => !isInstalled(g)));
    let next = 0;
    const worker = async () => { while (next < ordered.length) await fetchRemote(ordered[next++]); };
    await Promise.all([worker(), worker(), worker()]);
    nav(); renderFoot(); renderDrawer();
  }

  const productNames = () => (S.games || []).map((g) => g && g.productName).filter((n) => typeof n === 'string' && n.trim());

  async function refreshStorage() {
    const before = S.sizes || {};
    try {
      const r = await hx('games_storage', { productNames: productNames(), folder: settings.folder || null });
      if (r && typeof r === 'object') { S.sizes = r.games || {}; S.storage = r; }
    } catch (_) { /* keep the last figures */ }
    renderFoot();
    for (const g of S.games || []) {
      if (g.productName && (g.productName in (S.sizes || {}) || g.productName in before)) refreshGame(g.id);
    }
    if (storageDlg) storageDlg.repaint();
  }

  function hideShortcuts() {
    return hx('games_hide_shortcuts', { productNames: productNames() }).catch(() => null);
  }

  function runningGame() {
    return (S.games || []).find((g) => isRunning(g)) || null;
  }

  // ---- registration ----
  const api_ = {
    state, select, refreshGame, byId, runningGame, manageItems,
    play, preflight, liveStartReason, enqueue, dequeue, onProgress, pollLocal, refreshRemote, refreshStorage, hideShortcuts, renderFoot,
    openViewer, openStorage, verify, uninstall, closeGame, fetchRemote,
    // pure pieces, reachable for table tests
    filterList, sortList, progInfo, progDetail, nextSpeed, folderRefused, effectiveCat, libraryGames,
    STATES, BADGES, flushGrids,
  };

  if (typeof Pages !== 'undefined') {
    Pages.home = { render: renderHome, leave: stopBanner };
    Pages.library = { render: renderLibrary, leave: stopBanner };
  }

  window.HomeView = {
    openGallery() {
      const g = byId(S.sel) || (S.games || [])[0];
      if (!g) return null;
      openViewer(g);
      return openGallery(g);
    },
  };
  return api_;
})();
window.Games = Games;
