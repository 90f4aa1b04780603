'use strict';
// Home and library pages: the catalogue, game state, cards, filters, banner and the game popup;
// object `Games`. The install queue with its footer, drawer and refreshes (pages/home-queue.js)
// and the play flow with the pre-game check (pages/home-play.js) add their members to it; the
// three files share one internal object, Games._ (not enumerable).
// Everything the server sends (names, taglines, banner texts) goes on screen as text only.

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
  // The home scripts' shared internals (pages/home-queue.js and pages/home-play.js read them).
  const G = {};

  // English for the page's texts; entries the shared table already has are left as they are.
  G.addTexts = (own) => {
    if (typeof TVX_I18N === 'undefined') return;
    const has = typeof TVX_I18N.has === 'function' ? (k) => TVX_I18N.has(k) : () => false;
    TVX_I18N.add(Object.fromEntries(Object.entries(own).filter(([k]) => !has(k))));
  };
  G.addTexts({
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
    'ดาวน์โหลด {s}': 'Download {s}',
    'อัปเดตล่าสุด': 'Last update',
    'สถานะ': 'Status',
    'เกมนี้เป็นโปรแกรม Windows — เล่นบน Linux ผ่าน Wine': 'A Windows game — it runs on Linux through Wine',
    'เกมนี้เป็นโปรแกรม Windows — ต้องติดตั้ง Wine ก่อน (เช่น sudo apt install wine)': 'A Windows game — install Wine first (e.g. sudo apt install wine)',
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
  });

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

  // ---- page-local state ----
  let mediaIdx = 0;
  let bannerStop = null;
  let searchTimer = 0;
  let viewer = null; // { id, ctl, repaint() }

  // ---- buttons ----
  function progButton(g, large) {
    const info = G.progInfo(g.id);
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
          if (action === 'enqueue') G.enqueue(g);
          else if (action === 'play') G.play(g);
          else if (action === 'close') G.closeGame(g);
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
      items.push({ icon: 'play', label: tr(st === 'update' ? 'เล่นเวอร์ชันเดิม' : 'เล่น'), onClick: () => G.play(g) });
    }
    if (st === 'install') items.push({ icon: 'download', label: tr('ติดตั้ง'), onClick: () => G.enqueue(g) });
    if (st === 'update') items.push({ icon: 'up-circle', label: tr('อัปเดต'), onClick: () => G.enqueue(g) });
    if (st === 'running') items.push({ icon: 'stop', label: tr('ปิดเกม'), onClick: () => G.closeGame(g) });
    if (st === 'queued') items.push({ icon: 'x', label: tr('ยกเลิกคิว'), onClick: () => G.dequeue(g.id) });
    if (hasEntry(g)) {
      const busy = st === 'running' || st === 'installing';
      items.push('sep');
      items.push({ icon: 'shield-check', label: tr('ตรวจสอบไฟล์'), onClick: () => G.verify(g) });
      items.push({ icon: 'refresh', label: tr('ติดตั้งใหม่'), disabled: busy, onClick: () => G.enqueue(g) });
      items.push('sep');
      items.push({ icon: 'trash', label: tr('ถอนการติดตั้ง'), danger: true, disabled: busy, onClick: () => G.uninstall(g) });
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
    if (!(S.remote && S.remote[g.id])) G.fetchRemote(g);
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
    append(container, [scroller, G.footEl()]);
    G.addDrawerIfOpen(container);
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
        type: 'button', on: { click: () => libraryUpdates().forEach((g) => G.enqueue(g)) },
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
    append(container, [h('div.home-scroll', head, tools, listBox), G.footEl()]);
    G.addDrawerIfOpen(container);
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

  // Installed: the size on disk; not yet: what the install will download, when its server says.
  function sizeFact(g, size, r) {
    if (typeof size === 'number' && isInstalled(g)) return fmtBytes(size);
    const dl = r && !r.error ? Number(r.size) : NaN;
    if (!isInstalled(g) && dl > 0) return tr('ดาวน์โหลด {s}', { s: fmtBytes(dl) });
    return '—';
  }

  // On Linux a Windows game runs through Wine: the installed executable tells, else the release an
  // install would take. The host reports null where games run as themselves.
  const WINE_INSTALL = 'sudo apt install wine';
  const WINE_NOTES = {
    ready: ['info', 'เกมนี้เป็นโปรแกรม Windows — เล่นบน Linux ผ่าน Wine'],
    missing: ['alert', 'เกมนี้เป็นโปรแกรม Windows — ต้องติดตั้ง Wine ก่อน (เช่น sudo apt install wine)'],
  };
  function wineNote(g) {
    const r = S.remote && S.remote[g.id];
    const how = isInstalled(g) ? local(g).wine : r && !r.error ? r.wine : null;
    const note = WINE_NOTES[how];
    if (!note) return null;
    // The command stays on one line.
    const text = tr(note[1]);
    const at = text.indexOf(WINE_INSTALL);
    const words = at < 0 ? text : [text.slice(0, at), h('code', WINE_INSTALL), text.slice(at + WINE_INSTALL.length)];
    return h('p.v-wine', { class: how, data: { wine: how } }, icon(note[0]), h('span', words));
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
      ['ขนาดเกม', sizeFact(g, size, r)],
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
      clear(factsBox); append(factsBox, [factsRows(g), wineNote(g)]);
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
    // A release may have come out since the last look: opening a game asks again.
    if (g.updater && G.releaseStale(g)) G.fetchRemote(g);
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

  function runningGame() {
    return (S.games || []).find((g) => isRunning(g)) || null;
  }

  // ---- registration ----
  Object.assign(G, {
    hx, sfx, nav, say, errText, motionReduced, esc,
    byId, local, isInstalled, hasEntry, isRunning, remoteVer, upd, inQueue, libraryGames,
    refreshGame, renderLibHead, setSetting, rerenderIf, runningGame,
  });
  const api_ = {
    state, select, refreshGame, byId, runningGame, manageItems, openViewer,
    // pure pieces, reachable for table tests
    filterList, sortList, effectiveCat, libraryGames, STATES, BADGES, flushGrids,
  };
  Object.defineProperty(api_, '_', { value: G });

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