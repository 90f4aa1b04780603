'use strict';
// A game's picture gallery inside its popup: browse, view one picture full size, save one or
// all into Downloads/TORVEX/<game> through the host (with progress), then show them in the
// file manager; plus the wishlist texts streamers copy into TikTok LIVE Studio.

TVX_I18N.add({
  'คัดลอก "{t}" แล้ว': 'Copied "{t}"',
  'บันทึก {n} รูปไว้ที่ Downloads/TORVEX/{game}': 'Saved {n} pictures to Downloads/TORVEX/{game}',
  'บันทึกรูปไว้ที่ Downloads/TORVEX/{game}': 'Saved the picture to Downloads/TORVEX/{game}',
});

var Gallery = window.Gallery = (function () {
  const FRESH_MS = 60000;
  // Where the pictures went, with the host system's folder separator.
  const SAVED_TEXTS = {
    windows: { many: 'บันทึก {n} รูปไว้ที่ Downloads\\TORVEX\\{game}', one: 'บันทึกรูปไว้ที่ Downloads\\TORVEX\\{game}' },
    linux: { many: 'บันทึก {n} รูปไว้ที่ Downloads/TORVEX/{game}', one: 'บันทึกรูปไว้ที่ Downloads/TORVEX/{game}' },
  };
  // Gift pictures load straight from TikTok's image hosts (the same hosts the page policy allows).
  const TIKTOK_IMAGE_HOSTS = ['tiktokcdn.com', 'tiktokcdn-us.com', 'tiktokcdn-eu.com', 'ibyteimg.com', 'muscdn.com'];
  const cache = new Map();
  let downloading = false;

  const list = (v) => (Array.isArray(v) ? v : []);
  const str = (v) => (typeof v === 'string' ? v : '');
  const posInt = (v) => (Number.isInteger(v) && v > 0 && v < 1e6 ? v : null);

  function cleanImage(x) {
    if (!x || typeof x !== 'object' || !str(x.url)) return null;
    return { id: x.id == null ? '' : String(x.id).slice(0, 120), url: str(x.url), thumb: str(x.thumb) || null, name: str(x.name).slice(0, 300) || null, w: posInt(x.w), h: posInt(x.h) };
  }
  function cleanWish(x) {
    if (!x || typeof x !== 'object') return null;
    return { gift: x.gift, name: str(x.name), cost: Number.isFinite(Number(x.cost)) ? Number(x.cost) : 0, icon: str(x.icon), text: str(x.text), text_en: str(x.text_en) };
  }

  function entry(id) {
    if (!cache.has(id)) cache.set(id, { images: null, wishes: [], at: 0, error: null, loading: false, pending: null });
    return cache.get(id);
  }

  async function load(id, force) {
    const e = entry(id);
    if (e.loading) return e.pending;
    if (!force && e.images && Date.now() - e.at < FRESH_MS) return e;
    e.loading = true;
    e.pending = (async () => {
      const r = await apiGet('/kx/games/' + encodeURIComponent(String(id)) + '/gallery');
      if (r && r.success) {
        e.images = list(r.images).map(cleanImage).filter(Boolean);
        e.wishes = list(r.wishes).map(cleanWish).filter(Boolean);
        e.at = Date.now();
        e.error = null;
      } else {
        e.error = errMsg(r, tr('โหลดแกลเลอรี่ไม่สำเร็จ'));
        e.at = 0;
      }
      e.loading = false;
      return e;
    })();
    return e.pending;
  }

  function tiktokImage(url) {
    let u;
    try { u = new URL(url); } catch (_) { return null; }
    if (u.protocol !== 'https:') return null;
    return TIKTOK_IMAGE_HOSTS.some((d) => u.hostname === d || u.hostname.endsWith('.' + d)) ? u.href : null;
  }

  function giftPic(w) {
    const direct = tiktokImage(w.icon);
    const src = direct || safeMedia(w.icon);
    if (!src) return icon('gift', 'gl-gift-ic');
    const im = h('img.gl-gift', { alt: '', draggable: 'false', referrerPolicy: 'no-referrer', decoding: 'async' });
    im.addEventListener('error', () => im.replaceWith(icon('gift', 'gl-gift-ic')), { once: true });
    im.src = src;
    return im;
  }

  function wishBox(wishes) {
    const rows = wishes.map((w) => {
      const t = lang() === 'en' && w.text_en ? w.text_en : w.text;
      const copy = h('button.btn.btn-ghost.btn-sm.gl-copy', {
        type: 'button', title: tr('คัดลอกข้อความ'),
        on: {
          click: async () => {
            try {
              await navigator.clipboard.writeText(t);
              toast(tr('คัดลอก "{t}" แล้ว', { t }), 'ok');
              clear(copy);
              append(copy, icon('check'), h('span', tr('คัดลอกแล้ว')));
              setTimeout(() => { clear(copy); append(copy, icon('copy'), h('span', tr('คัดลอก'))); }, 1600);
            } catch (_) {
              toast(tr('คัดลอกไม่สำเร็จ'), 'err');
            }
          },
        },
      }, icon('copy'), h('span', tr('คัดลอก')));
      return h('div.gl-wish', h('div.gl-gift-box', giftPic(w), h('small', icon('coin'), nf(w.cost))),
        h('div.gl-wish-t', { title: t }, h('b', w.name), h('span', t)), copy);
    });
    return h('section.gl-wishes', h('div.gl-wish-h', icon('gift'), h('div', h('b', tr('ช่องความปรารถนา')),
      h('small', tr('ตั้งใน TikTok LIVE Studio › ความปรารถนา: เลือกของขวัญ แล้วคัดลอกข้อความไปวาง')))), rows);
  }

  function folderOf(path) {
    const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return i > 0 ? path.slice(0, i) : path;
  }

  async function download(game, images, btn) {
    if (downloading || !images.length) return;
    downloading = true;
    const label = btn ? btn.querySelector('span') : null;
    const before = label ? label.textContent : '';
    if (btn) btn.disabled = true;
    let off = null;
    if (images.length > 1) {
      off = await listen('tvx://dl', (p) => {
        if (label && p && typeof p === 'object') label.textContent = tr('กำลังดาวน์โหลด {done}/{total}', { done: nf(p.done), total: nf(p.total) });
      });
    }
    const name = String(game.name || game.id || '');
    try {
      const items = images.map((im) => ({ url: im.url, name: im.name || 'image-' + im.id }));
      const paths = list(await invoke('download_files', { game: name, items }));
      if (!paths.length) throw new Error('');
      const words = SAVED_TEXTS[S.platform] || SAVED_TEXTS.windows;
      toast(paths.length > 1 || images.length > 1
        ? tr(words.many, { n: nf(paths.length), game: name })
        : tr(words.one, { game: name }), 'ok');
      const target = images.length > 1 ? folderOf(String(paths[0])) : String(paths[0]);
      // Showing the files is a courtesy: with no file manager answering, the toast has said
      // where they are.
      invoke('reveal_path', { path: target }).catch(() => {});
    } catch (e) {
      toast(trHost(errText(e)), 'err');
    } finally {
      if (off) try { off(); } catch (_) { /* gone */ }
      downloading = false;
      if (btn) btn.disabled = false;
      if (label) label.textContent = before;
    }
  }

  function mount(box, game, opts) {
    const o = opts || {};
    const id = String(game && game.id);
    let alive = true;
    let index = -1; // -1 = the grid
    let stage = null;
    const e = entry(id);
    const headBox = h('div.gl-head');
    const body = h('div.gl-body');
    clear(box);
    box.classList.add('gallery');
    append(box, headBox, body);

    const images = () => e.images || [];
    function drawHead() {
      clear(headBox);
      const back = h('button.btn.btn-ghost.btn-sm.gl-back', {
        type: 'button',
        on: { click: () => (index >= 0 ? showGrid() : typeof o.onBack === 'function' && o.onBack()) },
      }, icon('chev-left'), h('span', index >= 0 ? tr('รูปทั้งหมด') : tr('กลับ')));
      const logo = safeMedia(game.logo) || safeMedia(game.cover);
      append(headBox, back, logo ? img(logo, '', 'gl-logo') : null,
        h('div.gl-title', h('h2', tr('แกลเลอรี่ {name}', { name: String(game.name || id) })),
          e.images ? h('small', tr('{n} รูป', { n: nf(images().length) })) : null));
      if (index < 0 && images().length) {
        const all = h('button.btn.btn-primary.gl-all', { type: 'button' }, icon('download'), h('span', tr('ดาวน์โหลดทั้งหมด')));
        all.addEventListener('click', () => download(game, images(), all));
        headBox.appendChild(all);
      }
    }

    function drawGrid() {
      clear(body);
      if (!e.images) {
        if (e.error && !e.loading) body.appendChild(h('div.gl-error', icon('alert'), h('span', e.error)));
        else body.appendChild(h('div.gl-grid', [0, 1, 2, 3, 4, 5].map(() => h('div.gl-tile.ph'))));
        return;
      }
      if (e.wishes.length) body.appendChild(wishBox(e.wishes));
      if (!images().length) { body.appendChild(h('p.gl-empty.muted', tr('ยังไม่มีรูปในแกลเลอรี่ของเกมนี้'))); return; }
      body.appendChild(h('div.gl-grid', images().map((im, i) => {
        const dl = h('button.gl-dl', { type: 'button', title: tr('ดาวน์โหลด'), attrs: { 'aria-label': tr('ดาวน์โหลด') } }, icon('download'), h('span', tr('ดาวน์โหลด')));
        dl.addEventListener('click', (ev) => { ev.stopPropagation(); download(game, [im], dl); });
        const tile = h('div.gl-tile', {
          tabIndex: 0, attrs: { role: 'button', 'aria-label': im.name || String(game.name || '') },
          style: { '--i': Math.min(i, 24) },
          on: { click: () => show(i), keydown: (ev) => { if (ev.key === 'Enter') { ev.preventDefault(); show(i); } } },
        }, img(im.thumb || im.url, im.name || '', 'gl-thumb') || h('span.gl-thumb.ph'),
        im.w && im.h ? h('span.gl-size', im.w + '×' + im.h) : null, dl);
        return tile;
      })));
    }

    function showGrid() {
      index = -1;
      stage = null;
      drawHead();
      drawGrid();
    }

    function show(i) {
      const list_ = images();
      if (!list_.length) return;
      index = ((i % list_.length) + list_.length) % list_.length;
      const im = list_[index];
      if (!stage) {
        const pic = h('div.gl-pic');
        const name = h('b.gl-name');
        const meta = h('small.gl-meta');
        const dl = h('button.btn.btn-primary.gl-one', { type: 'button' }, icon('download'), h('span', tr('ดาวน์โหลด')));
        dl.addEventListener('click', () => download(game, [images()[index]], dl));
        const arrows = list_.length >= 2 ? [
          h('button.barrow.prev', { type: 'button', attrs: { 'aria-label': 'previous' }, on: { click: () => show(index - 1) } }, icon('chev-left')),
          h('button.barrow.next', { type: 'button', attrs: { 'aria-label': 'next' }, on: { click: () => show(index + 1) } }, icon('chev-right')),
        ] : [];
        stage = { pic, name, meta, el: h('div.gl-stage', h('div.gl-frame', pic, arrows), h('div.gl-bar', h('div', name, meta), dl)) };
        drawHead();
        clear(body).appendChild(stage.el);
      }
      clear(stage.pic);
      const picEl = img(im.url, im.name || '', 'gl-full') || h('div.gl-full.ph');
      if (!reduced()) picEl.classList.add('gl-enter');
      stage.pic.appendChild(picEl);
      stage.name.textContent = im.name || String(game.name || '');
      stage.meta.textContent = (index + 1) + ' / ' + list_.length + (im.w && im.h ? ' · ' + im.w + '×' + im.h : '');
    }

    function key(ev) {
      if (index < 0) return false;
      if (ev.key === 'ArrowLeft') { show(index - 1); return true; }
      if (ev.key === 'ArrowRight') { show(index + 1); return true; }
      if (ev.key === 'Escape') { showGrid(); return true; }
      return false;
    }

    showGrid();
    load(id, false).then(() => { if (alive && index < 0) showGrid(); });
    return { key, leave() { alive = false; }, show, showGrid };
  }

  // Opens the gallery in the game's popup (`ctl`, the viewer), or in a popup of its own.
  function open(game, ctl) {
    if (!game) return null;
    const host_ = ctl && !ctl.closed ? ctl : modal({ size: 'xl' });
    const own = host_ !== ctl;
    const viewer = own ? null : host_.el.querySelector('.viewer');
    const old = host_.el.querySelector('.gl-wrap');
    if (old) old.remove();
    const box = h('div.gl-wrap');
    if (viewer) viewer.hidden = true;
    host_.el.appendChild(box);
    host_.el.classList.add('gl-modal');
    let mounted = null;
    const onKey = (ev) => {
      if (!box.isConnected) { window.removeEventListener('keydown', onKey, true); return; }
      const layer = document.getElementById('layer');
      if (layer && layer.lastElementChild && !layer.lastElementChild.contains(box)) return;
      if (document.querySelector('.menu')) return;
      if (mounted && mounted.key(ev)) { ev.preventDefault(); ev.stopImmediatePropagation(); return; }
      // The hidden viewer underneath must not step its own pictures.
      if (ev.key === 'ArrowLeft' || ev.key === 'ArrowRight') ev.stopImmediatePropagation();
    };
    const back = () => {
      window.removeEventListener('keydown', onKey, true);
      if (mounted) mounted.leave();
      box.remove();
      host_.el.classList.remove('gl-modal');
      if (viewer) viewer.hidden = false;
      if (own) host_.close();
    };
    mounted = mount(box, game, { onBack: back });
    window.addEventListener('keydown', onKey, true);
    return mounted;
  }

  return { load, mount, open, cache, tiktokImage };
})();
