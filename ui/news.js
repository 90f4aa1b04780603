'use strict';
// What's new: red dots on whatever is new until the user clicks that very thing, and the bell
// in the title bar listing everything unseen. Games are found automatically (new in the
// catalogue, or an installed game with a newer version); features come from NEWS_FEATURES.
// Seen marks stay on this machine (local storage) and are never sent anywhere.

// Newest first. `id` is never reused; `since` is the version that ships it.
var NEWS_FEATURES = [
  { id: '2026-12-gift-jar', since: '1.1.0', page: 'overlays', target: 'overlay:giftJar', icon: 'gift',
    title: 'ใหม่! Overlay โหลแก้วเก็บของขวัญ', desc: ['ของขวัญตกลงโหลตามแรงฟิสิกส์ ขนาดตามราคา มีแถบชื่อคนส่ง ใช้ได้ทุกบัญชี'] },
  { id: '2026-12-wish-board', since: '1.0.20', page: 'overlays', target: 'overlay:wishBoard', icon: 'gift',
    title: 'ใหม่! Overlay Wish Board', desc: ['ป้ายของขวัญที่อยากได้ เลือกของขวัญ พิมพ์ข้อความ ตั้งสีเอง ใช้ได้ทุกบัญชี'] },
  { id: '2026-12-voice-keys', since: '1.0.19', page: 'tts', target: 'tts:keys', icon: 'mic', open: 'tts-keys',
    title: 'ใหม่! ปุ่มลัดตัดเสียง TTS', desc: ['ข้ามเสียงที่กำลังพูด หรือล้างคิวเสียงทั้งหมดทันที ตั้งปุ่มเองได้ เช่น Shift + C'] },
  { id: '2026-12-follow-sound', since: '1.0.19', page: 'tts', target: 'alert:follow', icon: 'userplus', open: 'tts-follow',
    title: 'ใหม่! เสียงเมื่อมีคนกดติดตาม', desc: ['TTS & เสียง › Sound Alert › กดติดตาม — เลือกเสียงที่ชอบได้เลย'] },
  { id: '2026-11-spin-card', since: '1.0.17', page: 'overlays', target: 'overlay:spin', icon: 'layers',
    title: 'ตั้งวงล้อจบในที่เดียว', desc: ['Overlay › Spin Roulette › ตั้งค่า — เลือกของขวัญ เคาะหัวใจ หรือกดติดตามให้หมุนได้เลย'] },
  { id: '2026-11-wishlist', since: '1.0.15', page: 'home', target: 'gallery:btn', icon: 'gift', open: 'game-gallery',
    title: 'ใหม่! ช่องความปรารถนาในแกลเลอรี่',
    desc: ['กดที่เกม → ', '"', 'แกลเลอรี่รูปของเกมนี้', '"', ' คัดลอกข้อความไปตั้งใน TikTok LIVE Studio › ความปรารถนา'] },
  { id: '2026-11-lang-menu', since: '1.0.13', page: 'settings', target: 'lang:menu', icon: 'globe',
    title: 'สลับภาษาได้จากเมนูบัญชี', desc: ['กดชื่อบัญชีมุมขวาบน → ภาษา ไทย / EN'] },
  { id: '2026-11-gift-window', since: '1.0.10', page: 'actions', target: 'gift:window', icon: 'gift',
    title: 'ใหม่! หน้าต่างเลือกของขวัญ', desc: ['ค้นหาชื่อหรือราคา · อัปเดตรายการล่าสุดจาก TikTok ได้เอง'] },
  { id: '2026-11-gallery-game', since: '1.0.13', page: 'home', target: 'gallery:btn', icon: 'image', open: 'game-gallery',
    title: 'ใหม่! แกลเลอรี่รูปในหน้าเกม',
    desc: ['กดที่เกม → ', '"', 'แกลเลอรี่รูปของเกมนี้', '"', ' ดาวน์โหลดรูปไปทำปกไลฟ์ / โพสต์ได้เลย'] },
];

var News = window.News = (function () {
  const SEEN_MAX = 600;
  let ready = false;
  let lastSig = null;
  let decorateTimer = null;

  // Each piece is translated on its own; quotes and arrows stay as they are.
  const text = (pieces) => (Array.isArray(pieces) ? pieces : [pieces]).map((p) => (p === '"' ? p : tr(p))).join('');

  function verKey(v) {
    return String(v == null ? '' : v).split('.').map((p) => {
      const n = parseInt(p, 10);
      return String(Number.isFinite(n) && n >= 0 ? n : 0).padStart(5, '0');
    }).join('.');
  }
  function newer(a, b) { return verKey(a) > verKey(b); }

  function seenList() {
    const v = store.get('newsSeen', []);
    return Array.isArray(v) ? v.filter((k) => typeof k === 'string') : [];
  }
  // The base is made at boot (App, main.js): the version and the game ids this machine knew
  // when the news began.
  function base() {
    const b = store.get('newsBase', null);
    if (b && typeof b === 'object' && typeof b.ver === 'string') {
      return { ver: b.ver, games: Array.isArray(b.games) ? b.games.filter((x) => typeof x === 'string') : null };
    }
    return null;
  }
  function knowGames() {
    const b = base();
    if (!b || b.games) return;
    const ids = (S.games || []).map((g) => g && g.id).filter((id) => typeof id === 'string');
    if (!ids.length) return;
    store.set('newsBase', { ver: b.ver, games: ids });
  }

  function allItems() {
    const b = base();
    if (!b) return [];
    const out = [];
    for (const f of NEWS_FEATURES) {
      if (!newer(f.since, b.ver)) continue;
      out.push({ key: 'f:' + f.id, page: f.page, target: f.target, icon: f.icon, open: f.open || null, title: tr(f.title), desc: text(f.desc) });
    }
    if (b.games) {
      const known = new Set(b.games);
      for (const g of S.games || []) {
        if (!g || typeof g.id !== 'string') continue;
        const name = String(g.name || g.id);
        if (!known.has(g.id)) {
          out.push({ key: 'game-new:' + g.id, page: 'home', target: 'game:' + g.id, icon: 'sparkle', title: tr('เกมใหม่: {name}', { name }), desc: String(g.tagline || '') });
        } else if (hasUpdate(g)) {
          const v = String(S.remote[g.id].version);
          out.push({ key: 'game-upd:' + g.id + ':' + v, page: 'home', target: 'game:' + g.id, icon: 'up-circle', title: tr('{name} มีอัปเดต', { name }), desc: tr('เวอร์ชัน {v}', { v }) });
        }
      }
    }
    return out;
  }
  function list() {
    const seen = new Set(seenList());
    return allItems().filter((i) => !seen.has(i.key));
  }
  function pageCount(page) { return ready ? list().filter((i) => i.page === page).length : 0; }
  function sig() { return ready ? list().map((i) => i.key).join(',') : ''; }

  function markSeen(keys) {
    const seen = seenList();
    const have = new Set(seen);
    let changed = false;
    for (const k of Array.isArray(keys) ? keys : [keys]) {
      if (typeof k === 'string' && !have.has(k)) { seen.push(k); have.add(k); changed = true; }
    }
    if (!changed) return;
    store.set('newsSeen', seen.slice(-SEEN_MAX));
    refresh();
  }

  function decorate(root) {
    const scope = root || document;
    const unseen = ready ? list() : [];
    const targets = new Set(unseen.map((i) => i.target));
    const els = Array.from(scope.querySelectorAll('[data-news]'));
    if (scope instanceof Element && scope.hasAttribute('data-news')) els.push(scope);
    for (const el of els) {
      const on = targets.has(el.getAttribute('data-news'));
      el.classList.toggle('has-news', on);
      let dot = Array.from(el.children).find((c) => c.classList.contains('news-dot'));
      if (on && !dot) {
        dot = h('span.news-dot', { title: tr('มีอัปเดต'), attrs: { 'aria-label': tr('มีอัปเดต') } });
        el.appendChild(dot);
      } else if (!on && dot) {
        dot.remove();
      }
    }
  }
  function decorateSoon(ms) {
    clearTimeout(decorateTimer);
    decorateTimer = setTimeout(() => decorate(), ms == null ? 60 : ms);
  }

  function paintBell() {
    const bell = document.getElementById('newsBell');
    if (!bell) return;
    const signedIn = !!(window.App && App.signedIn);
    bell.hidden = !signedIn || !ready;
    const n = ready ? list().length : 0;
    bell.classList.toggle('on', n > 0);
    const count = bell.querySelector('.news-count');
    if (count) {
      count.textContent = n > 9 ? '9+' : String(n);
      count.hidden = n === 0;
    }
    bell.title = n > 0 ? tr('มีอัปเดต {n} รายการ', { n }) : tr('ไม่มีอัปเดตใหม่');
  }

  function refresh() {
    paintBell();
    decorateSoon();
    const s = sig();
    if (s !== lastSig) {
      lastSig = s;
      bus.emit('news', s);
    }
  }

  function openBell(bell) {
    const items = list();
    const head = h('div.news-head', h('b', tr('มีอะไรใหม่')),
      items.length ? h('button.link-btn.news-all', {
        type: 'button',
        on: { click: (e) => { e.stopPropagation(); closeMenu(); markSeen(items.map((i) => i.key)); } },
      }, tr('อ่านทั้งหมด')) : null);
    const rows = items.slice(0, 12).map((it) => h('button.news-item', {
      type: 'button', attrs: { role: 'menuitem' },
      on: { click: (e) => { e.stopPropagation(); closeMenu(); goTo(it); } },
    }, h('span.news-ic', icon(it.icon || 'sparkle')),
    h('span.news-txt', h('b', it.title), h('small', [it.desc, navLabel(it.page)].filter(Boolean).join(' · '))),
    icon('chev-right', 'news-chev')));
    const m = menu(bell, [head, 'sep', ...(rows.length ? rows : [h('div.news-empty', tr('ไม่มีอัปเดตใหม่ — ดูครบแล้ว'))])]);
    if (m) m.classList.add('news-menu');
  }
  function navLabel(page) {
    const n = (typeof NAV !== 'undefined' ? NAV : []).find((x) => x.id === page);
    return n ? tr(n.label) : '';
  }

  const OPENERS = {
    'tts-keys': () => { optCall('TVXLive', 'ttsTab', 'tts'); focus('tts:keys'); },
    'tts-follow': () => { optCall('TVXLive', 'ttsTab', 'alert'); focus('alert:follow'); },
    'game-gallery': () => optCall('HomeView', 'openGallery'),
  };

  function goTo(item) {
    if (!item) return;
    go(item.page);
    const opener = item.open && OPENERS[item.open];
    if (opener) {
      setTimeout(() => { opener(); markSeen([item.key]); }, 120);
    } else {
      focus(item.target);
    }
  }

  // Looks for the target for up to 2.5 s (pages draw when they like), then flashes it.
  function focus(target) {
    if (typeof target !== 'string') return;
    const sel = '[data-news="' + (window.CSS && CSS.escape ? CSS.escape(target) : target.replace(/["\\]/g, '\\$&')) + '"]';
    const t0 = Date.now();
    const look = () => {
      const el = document.querySelector('#layer ' + sel) || document.querySelector('#view ' + sel);
      if (el) {
        try { el.scrollIntoView({ block: 'center', behavior: reduced() ? 'auto' : 'smooth' }); } catch (_) { /* detached */ }
        el.classList.remove('news-flash');
        void el.offsetWidth; // restart the animation
        el.classList.add('news-flash');
        setTimeout(() => el.classList.remove('news-flash'), 2400);
        return;
      }
      if (Date.now() - t0 < 2500) setTimeout(look, 120);
    };
    look();
  }

  function focusPage(page) {
    setTimeout(() => {
      const it = list().find((i) => i.page === page && !i.open);
      if (it) focus(it.target);
    }, 80);
  }

  function init() {
    if (ready) return;
    ready = true;
    knowGames();
    const bell = document.getElementById('newsBell');
    if (bell) bell.addEventListener('click', () => openBell(bell));
    // A click anywhere inside a tagged element that shows news marks its items seen.
    document.addEventListener('click', (e) => {
      const el = e.target instanceof Element ? e.target.closest('[data-news].has-news') : null;
      if (!el) return;
      const target = el.getAttribute('data-news');
      markSeen(list().filter((i) => i.target === target).map((i) => i.key));
    }, true);
    const view = document.getElementById('view');
    if (view) {
      new MutationObserver((records) => {
        const added = records.some((r) => Array.from(r.addedNodes).some((n) => n instanceof Element && !n.classList.contains('news-dot')));
        if (added) decorateSoon(60);
      }).observe(view, { childList: true, subtree: true });
    }
    bus.on('logout', () => paintBell());
    refresh();
  }

  return {
    isReady: () => ready, init, refresh, list, pageCount, knowGames, markSeen, focus, focusPage, goTo, sig, decorate,
    applyDots: decorate, verKey, allItems,
  };
})();
