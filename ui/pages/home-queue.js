'use strict';
// Home and library pages, second part: the install queue (one install at a time), its progress,
// the downloads drawer and storage footer under both pages, the storage dialog, and the
// refreshes of local state, releases and sizes that the timers drive. Adds its members to
// `Games` (pages/home.js).
(function (G) {
  const { hx, sfx, nav, say, errText, esc, byId, local, isInstalled, remoteVer, upd, inQueue, refreshGame, renderLibHead, setSetting } = G;

  G.addTexts({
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
    'ปิด': 'Close',
  });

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
  let drawerOpen = false;
  let polling = false;
  let storageDlg = null; // { repaint() }
  const remoteInFlight = new Map();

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

  function addDrawerIfOpen(container) {
    if (drawerOpen) container.appendChild(drawerEl());
  }

  // ---- refreshes driven by the timers ----
  const changedInfo = (a, b) => !a || !!a.installed !== !!b.installed || !!a.running !== !!b.running || (a.version || null) !== (b.version || null)
    || (a.wine || null) !== (b.wine || null);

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

  // What the page learnt about a game before the host can tell (a game just launched is
  // running): a poll asked before that moment answers from before it and must not undo it.
  const markedAt = new Map();
  function markLocal(id, patch) {
    S.local[id] = Object.assign({}, S.local[id] || {}, patch);
    markedAt.set(id, performance.now());
  }

  async function pollLocal() {
    if (polling || !(S.games || []).length) return;
    polling = true;
    const changed = [];
    try {
      const list = S.games.filter((g) => g && g.platform !== 'roblox' && g.productName);
      const asked = performance.now();
      const infos = list.length ? await localInfos(list) : [];
      list.forEach((g, i) => {
        const info = infos[i];
        if (!info || typeof info !== 'object') return;
        if ((markedAt.get(g.id) || -1) >= asked) return;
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

  // A release read more than a minute ago is asked again when a game's popup opens.
  const RELEASE_FRESH_MS = 60000;
  function releaseStale(g) {
    const r = S.remote && S.remote[g.id];
    return !r || !(Date.now() - (Number(r.at) || 0) < RELEASE_FRESH_MS);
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

  Object.assign(G, {
    progInfo, progDetail, enqueue, dequeue, footEl, addDrawerIfOpen, renderFoot, renderDrawer,
    pollLocal, markLocal, fetchRemote, releaseStale, refreshStorage,
  });
  Object.assign(Games, {
    enqueue, dequeue, onProgress, pollLocal, refreshRemote, refreshStorage, hideShortcuts, renderFoot,
    openStorage, fetchRemote,
    // pure pieces, reachable for table tests
    progInfo, progDetail, nextSpeed, folderRefused,
  });
})(Games._);
