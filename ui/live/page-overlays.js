'use strict';
// Live module: the Overlay page. The overlay catalogue, the miniature fitting, the cards, the
// large preview and the shell of the per-overlay settings dialog; the settings themselves are in
// the ov-*.js files (M.ovSettings[id] = build(el, ctx)).
(function (M) {
  const st = M.st;
  const K = M.kit;
  const h = K.h;
  const t = (s, v) => M.t(s, v);

  // Size: the recommended browser-source size; view: the part the card's miniature shows, cut
  // so that no row, card or drawing of the demonstration is shown in part.
  M.OVERLAYS = [
    { id: 'win', file: 'overlay.html', name: 'WIN Score', desc: 'ตัวนับคะแนนแพ้-ชนะ ปรับด้วยปุ่มลัด / ของขวัญ / วงล้อ', icon: 'trophy', size: [600, 300] },
    { id: 'coinTop', file: 'coinTop.html', name: 'Top Gift', desc: 'อันดับผู้ส่งของขวัญ (เหรียญสะสม) 10 อันดับ', icon: 'coin', size: [420, 620], view: [20, 0, 380, 216] },
    { id: 'heartTop', file: 'heartTop.html', name: 'Top Like', desc: 'อันดับคนกดหัวใจเคาะหน้าจอ 10 อันดับ', icon: 'heart', size: [420, 620], view: [20, 0, 380, 216] },
    { id: 'giftJar', file: 'giftJar.html', name: 'Gift Jar', desc: 'โหลแก้วเก็บของขวัญ — รูปของขวัญตกลงโหลตามแรงฟิสิกส์ ขนาดตามราคาเหรียญ', icon: 'gift', size: [800, 600] },
    { id: 'wishBoard', file: 'wishBoard.html', name: 'Wish Board', desc: 'ป้ายของขวัญที่อยากได้ — เลือกของขวัญ พิมพ์ข้อความเอง เลื่อนวนทีละชุด', icon: 'gift', size: [440, 330], view: [0, 0, 440, 213] },
    { id: 'giftStack', file: 'giftStack.html', name: 'Gift Stack', desc: 'การ์ดสะสมของขวัญของแต่ละคนเรียงเป็นตาราง', icon: 'gift', size: [1280, 720], view: [2, 2, 430, 185] },
    { id: 'mission', file: 'mission1.html', name: 'Coin Mission', desc: 'หลอดภารกิจเก็บเหรียญตามเวลา สำเร็จ/ล้มเหลวสั่ง Action ได้', icon: 'target', size: [900, 420] },
    { id: 'auction', file: 'auction.html', name: 'Special Event', desc: 'ประมูล / ชิงอันดับ 3 คนที่ส่งเหรียญมากที่สุดในเวลาที่กำหนด', icon: 'gavel', size: [900, 560] },
    { id: 'countdown', file: 'countdown.html', name: 'Countdown', desc: 'นับถอยหลัง ของขวัญบวก/ลบเวลาได้', icon: 'clock', size: [600, 260] },
    { id: 'heartFx', file: 'heartFx.html', name: 'Heart FX', desc: 'หัวใจเรืองแสงลอยขึ้นตอนผู้ชมเคาะจอ', icon: 'sparkle', size: [1280, 720] },
    { id: 'spin', file: 'spin.html', name: 'Spin Roulette', desc: 'วงล้อสุ่มรางวัล หมุนเมื่อได้ของขวัญ / เคาะหัวใจ / กดติดตาม', icon: 'wheel', size: [1280, 420], view: [200, 20, 640, 402] },
  ];
  M.ovSettings = M.ovSettings || {};

  // The base the helper reports is used only when it is a plain http address on this machine:
  // it becomes frame sources and links the streamer pastes elsewhere.
  const DEFAULT_BASE = 'http://127.0.0.1:8687';
  M.overlayBaseOf = function (base) {
    const b = String(base || '').replace(/\/+$/, '');
    return /^http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?(\/[\w.~%-]+)*$/.test(b) ? b : DEFAULT_BASE;
  };
  M.overlayUrl = (ov, preview) => M.overlayBaseOf(st.overlayBase) + '/' + ov.file + (preview ? '?preview=1' : '');

  // Scale and shift that fit the view (x, y, w, h) centred into a W × H box; the shift is whole
  // pixels so that the miniature's text stays sharp.
  M.fitView = function (W, H, view) {
    const [x, y, w, hh] = view;
    const s = Math.min(W / w, H / hh);
    return { s, x: Math.round((W - w * s) / 2 - x * s), y: Math.round((H - hh * s) / 2 - y * s) };
  };
  const viewOf = (ov) => ov.view || [0, 0, ov.size[0], ov.size[1]];

  function frame(ov, preview, lazy) {
    return h('iframe.tvxl-ov-frame', {
      src: M.overlayUrl(ov, preview), tabIndex: -1, loading: lazy ? 'lazy' : null, title: ov.name,
      sandbox: 'allow-scripts allow-same-origin', width: ov.size[0], height: ov.size[1],
      style: { width: ov.size[0] + 'px', height: ov.size[1] + 'px' },
    });
  }

  // The card's miniature: the full-size frame scaled into the box, refitted when the box resizes.
  function miniature(ov) {
    const f = frame(ov, ov.id !== 'win', true);
    // Only the view shows, whatever the box's shape: the rest of the page would show rows cut.
    const [vx, vy, vw, vh] = viewOf(ov);
    f.style.clipPath = 'inset(' + [vy, ov.size[0] - vx - vw, ov.size[1] - vy - vh, vx].map((n) => Math.max(0, n) + 'px').join(' ') + ')';
    const box = h('div.tvxl-ov-mini', { role: 'button', tabIndex: 0, title: t('ดูตัวอย่างใหญ่'), onClick: () => bigPreview(ov) }, f);
    box.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); bigPreview(ov); } });
    const fit = () => {
      const W = box.clientWidth || 320;
      const H = box.clientHeight || 170;
      const r = M.fitView(W, H, viewOf(ov));
      f.style.transform = 'translate(' + r.x + 'px,' + r.y + 'px) scale(' + r.s + ')';
    };
    fit();
    if (typeof ResizeObserver === 'function') new ResizeObserver(fit).observe(box);
    return box;
  }

  // A frame scaled to its holder's width, never enlarged; the holder's height follows.
  function fittedFrame(ov, preview) {
    const f = frame(ov, preview, false);
    const holder = h('div.tvxl-ov-fit', f);
    const fit = () => {
      const W = holder.clientWidth;
      if (!W) return;
      const s = Math.min(1, W / ov.size[0]);
      f.style.transform = 'scale(' + s + ')';
      holder.style.height = Math.round(ov.size[1] * s) + 'px';
    };
    if (typeof ResizeObserver === 'function') new ResizeObserver(fit).observe(holder);
    requestAnimationFrame(fit);
    return holder;
  }

  function bigPreview(ov) {
    M.sfx('click');
    K.dialog({
      title: ov.name, wide: true, cls: 'tvxl-ov-big', noFocus: true,
      body: [fittedFrame(ov, ov.id !== 'win'),
        h('p.tvxl-hint', t('พื้นหลังลายตารางคือส่วนโปร่งใส · ขนาดแนะนำใน OBS: ') + ov.size[0] + ' × ' + ov.size[1])],
    });
  }

  function addressRow(ov) {
    const url = M.overlayUrl(ov, false);
    const inp = h('input.tvxl-input.tvxl-ov-url', { type: 'text', readOnly: true, value: url });
    inp.addEventListener('focus', () => inp.select());
    return h('div.tvxl-ov-addr', inp, K.btn({ label: t('คัดลอกลิงก์'), icon: 'copy', small: true, onClick: () => K.copy(url) }));
  }

  // ── the overlay sync: `config` at once, `overlay.sync` 200 ms after the last change ──
  const SYNC_MS = 200;
  let syncTimer = null;
  M.overlaySync = function () {
    M.pushConfig(true);
    if (syncTimer) M.time.clear(syncTimer);
    syncTimer = M.time.set(() => { syncTimer = null; if (st.authed) M.run('overlay.sync'); }, SYNC_MS);
  };
  // A preset edit of an overlay setting; `sync: false` leaves it to the ordinary delayed push.
  M.ovEdit = function (change, opts) {
    const ok = M.edit(change);
    if (ok && !(opts && opts.sync === false)) M.overlaySync();
    return ok;
  };
  // Whole numbers clamped to their range; anything else takes the fallback.
  M.clampInt = function (v, lo, hi, fallback) {
    const n = typeof v === 'number' ? v : (String(v).trim() === '' ? NaN : Number(v));
    if (!Number.isFinite(n)) return fallback;
    return Math.min(hi, Math.max(lo, Math.round(n)));
  };

  // ── the settings dialog ──
  function openSettings(ov) {
    const left = h('div.tvxl-ovdlg-l');
    const right = h('div.tvxl-ovdlg-r', h('h4.tvxl-ovdlg-sub', t('ตัวอย่างสด')), fittedFrame(ov, ov.id !== 'win'), addressRow(ov));
    const d = K.dialog({ title: t('ตั้งค่า ') + ov.name, wide: true, cls: 'tvxl-ovdlg', noFocus: true, body: h('div.tvxl-ovdlg-cols', left, right) });
    d.ov = ov.id;
    // One context for the dialog's life: builders may leave notes for their next redraw in it.
    const ctx = { dialog: d, paint: d.paint, redraw: null, ov };
    const draw = () => {
      for (const k of Object.keys(d.paint)) delete d.paint[k];
      d.paint.presets = draw;
      K.clear(left);
      const build = M.ovSettings[ov.id];
      const needsPreset = ov.id !== 'win' && ov.id !== 'spin';
      if (needsPreset && !M.activeData()) { left.appendChild(h('p.tvxl-hint', t('ยังไม่มี Preset — ค่าตั้งของ Overlay เก็บใน Preset ที่ใช้งานอยู่'))); return; }
      if (typeof build !== 'function') { left.appendChild(h('p.tvxl-hint', t('ยังไม่มีค่าตั้งสำหรับ Overlay นี้'))); return; }
      try {
        build(left, ctx);
      } catch (e) {
        console.error('[TVXLive] overlay settings ' + ov.id + ' failed:', e);
        left.appendChild(h('p.tvxl-error', M.errText(e)));
      }
    };
    ctx.redraw = draw;
    draw();
    return d;
  }
  M.openOverlaySettings = (id) => { const ov = M.OVERLAYS.find((o) => o.id === id); return ov ? openSettings(ov) : null; };

  function banners() {
    const el = h('div.tvxl-ov-banners');
    const paint = () => {
      K.clear(el);
      if (st.authed && st.overlayOk === false) {
        el.appendChild(h('div.tvxl-banner.tvxl-banner-err', K.icon('alert'),
          h('span', t('พอร์ต Overlay ถูกโปรแกรมอื่นใช้งานอยู่ — Overlay จะยังไม่แสดงผลจนกว่าจะปิดโปรแกรมนั้นแล้วเปิด TORVEX ใหม่'))));
      }
      if (st.presetsLoaded && !M.activePreset()) {
        el.appendChild(h('div.tvxl-banner', K.icon('info'), h('span', t('ยังไม่มี Preset — ค่าตั้งของ Overlay เก็บใน Preset ที่ใช้งานอยู่'))));
      }
    };
    paint();
    el.repaint = paint;
    return el;
  }

  function card(ov, i) {
    return h('section.tvxl-card.tvxl-ovcard', { style: { '--i': i }, data: { news: 'overlay:' + ov.id, ov: ov.id } },
      h('div.tvxl-card-h', h('span.tvxl-tile', K.icon(ov.icon)),
        h('div.tvxl-card-t', h('h3', ov.name), h('p', t(ov.desc)))),
      h('div.tvxl-card-b', miniature(ov), addressRow(ov),
        h('div.tvxl-row.tvxl-ov-btns',
          K.btn({ label: t('ตั้งค่า'), icon: 'edit', kind: 'primary', small: true, cls: 'tvxl-ov-set', onClick: () => openSettings(ov) }),
          K.btn({ label: t('ดูตัวอย่าง'), icon: 'eye', small: true, cls: 'tvxl-ov-pre', onClick: () => bigPreview(ov) }))));
  }

  M.pages.overlays = {
    build(wrap, page) {
      wrap.appendChild(K.pageHead('OVERLAY', 'Overlay', t('เพิ่มใน OBS / TikTok LIVE Studio เป็น Browser Source — คัดลอกลิงก์แล้ววางได้เลย')));
      const b = banners();
      page.paint.status = b.repaint;
      page.paint.presetbar = b.repaint;
      wrap.appendChild(b);
      wrap.appendChild(h('div.tvxl-ovgrid', M.OVERLAYS.map(card)));
    },
  };
})(window.TVXLive._);
