'use strict';
// The settings page and the settings themselves: every local setting takes effect the moment
// it changes and is stored on this machine. Also start with the system (kept by the host), the
// backup file (settings plus the live module's presets), the ServerTap card the live module
// draws, and the launcher update check.

TVX_I18N.add({
  'ยังไม่รองรับการอัปเดตอัตโนมัติ': 'Automatic updates are not available yet',
  'ธงชาติไทย': 'Thai flag',
  'ธงสหราชอาณาจักร': 'Union flag',
  'ระดับเสียง': 'Volume',
  'นำเข้า Preset ของระบบไลฟ์จากไฟล์สำรองไม่สำเร็จ': 'Could not import the live presets from the backup',
  'เปิดโปรแกรมเมื่อเข้าสู่ระบบ': 'Start when I sign in',
  'TORVEX เปิดเองเมื่อคุณเข้าสู่ระบบเดสก์ท็อป': 'TORVEX opens when you sign in to your desktop',
  'TORVEX จะเปิดเองเมื่อเข้าสู่ระบบ': 'TORVEX now starts when you sign in',
  'TORVEX จะไม่เปิดเองเมื่อเข้าสู่ระบบแล้ว': 'TORVEX no longer starts when you sign in',
});

var Settings = window.Settings = (function () {
  const THEMES = [
    { id: 'red', label: 'เข้ม (ค่าเริ่มต้น)', color: '#ff1f30' },
    { id: 'blue', label: 'น้ำเงิน', color: '#2f7bff' },
    { id: 'purple', label: 'ม่วง', color: '#8b5cf6' },
  ];
  let pageRoot = null;

  function applyAll() { applyAllSettings(); }

  function set(key, value) {
    settings[key] = value;
    saveSettings();
    applyAll();
    bus.emit('settings', { key, value });
  }

  function redrawChrome() {
    if (window.App && App.signedIn) {
      optCall('App', 'renderChrome');
      renderNav();
    }
  }

  function setLang(l) {
    if (l !== 'th' && l !== 'en') return;
    set('lang', l);
    bus.emit('lang', l);
    if (window.App && App.signedIn) {
      rerender();
      redrawChrome();
    }
  }

  /* ── backup ── */

  function backupName(now) {
    const d = now || new Date();
    const p = (n) => String(n).padStart(2, '0');
    return 'TORVEX-backup-' + d.getUTCFullYear() + '-' + p(d.getUTCMonth() + 1) + '-' + p(d.getUTCDate()) + '.json';
  }

  async function liveExport() {
    const L = window.TVXLive;
    if (!L || typeof L.exportAll !== 'function') return null;
    try {
      const v = await L.exportAll();
      return v === undefined ? null : v;
    } catch (_) {
      return null;
    }
  }

  function backupDocument(live) {
    return JSON.stringify({
      app: 'TORVEX', kind: 'settings-backup', version: S.version, at: new Date().toISOString(),
      settings: Object.assign({}, settings), live: live == null ? null : live,
    }, null, 2);
  }

  // The settings a backup text restores, or null when it is not one of ours. Only keys with a
  // default, only values of the default's kind; theme and language forced into their choices.
  function restoredSettings(text) {
    let doc;
    // Editors on Windows save UTF-8 with a byte-order mark; it is no part of the document.
    try { doc = JSON.parse(String(text).replace(/^\uFEFF/, '')); } catch (_) { return null; }
    if (!isPlainObject(doc) || doc.app !== 'TORVEX' || !isPlainObject(doc.settings)) return null;
    const out = {};
    for (const key of Object.keys(DEFAULTS)) {
      if (!Object.prototype.hasOwnProperty.call(doc.settings, key)) continue;
      const v = doc.settings[key];
      const want = typeof DEFAULTS[key];
      if (typeof v !== want) continue;
      if (want === 'number' && !Number.isFinite(v)) continue;
      out[key] = v;
    }
    if ('volume' in out) out.volume = Math.min(1, Math.max(0, out.volume));
    if ('theme' in out && THEMES.every((t) => t.id !== out.theme)) out.theme = 'red';
    if ('lang' in out && out.lang !== 'th' && out.lang !== 'en') out.lang = 'th';
    if ('folder' in out && (out.folder.length > 190 || out.folder.indexOf('"') >= 0)) delete out.folder;
    return { settings: out, live: Object.prototype.hasOwnProperty.call(doc, 'live') ? doc.live : undefined };
  }

  async function backup(btn) {
    setBusy(btn, true);
    try {
      const live = await liveExport();
      const path = await invoke('settings_export', { content: backupDocument(live), fileName: backupName() });
      if (typeof path === 'string' && path) toast(tr('สำรองข้อมูลไว้ที่ {p}', { p: path }), 'ok');
    } catch (e) {
      toast(trHost(errText(e)), 'err');
    } finally {
      setBusy(btn, false);
    }
  }

  // Hands a backup's live part to the live module. Null when it went in (or there was none to
  // hand over), else the module's reason ('' when it gave none). The module reports a refusal
  // as {ok: false} as well as by throwing; a part with no presets in it is no failure.
  async function restoreLive(live) {
    const L = window.TVXLive;
    if (live == null || !L || typeof L.importAll !== 'function') return null;
    if (!isPlainObject(live)) return '';
    let r;
    try {
      r = await L.importAll(live);
    } catch (e) {
      return errText(e);
    }
    if (!r || typeof r !== 'object' || r.ok !== false) return null;
    if (typeof r.error === 'string' && r.error) return r.error;
    return Number(r.skipped) > 0 ? '' : null;
  }

  async function restore(btn) {
    setBusy(btn, true);
    let text = null;
    try {
      text = await invoke('settings_import');
    } catch (e) {
      setBusy(btn, false);
      toast(trHost(errText(e)), 'err');
      return;
    }
    setBusy(btn, false);
    if (text == null) return;
    const got = restoredSettings(text);
    if (!got) { toast(tr('ไฟล์สำรองข้อมูลไม่ถูกต้อง'), 'err'); return; }
    Object.assign(settings, got.settings);
    saveSettings();
    applyAll();
    const liveFailure = await restoreLive(got.live);
    if (liveFailure !== null) toast(tr('นำเข้า Preset ของระบบไลฟ์จากไฟล์สำรองไม่สำเร็จ') + (liveFailure ? ' — ' + liveFailure : ''), 'err');
    bus.emit('settings', { key: null, value: null });
    toast(tr('กู้คืนข้อมูลแล้ว'), 'ok');
    redrawChrome();
    if (S.page === 'settings') rerender();
  }

  async function resetAll() {
    const ok = await confirmDialog(tr('รีเซ็ตเป็นค่าเริ่มต้น?'),
      tr('การตั้งค่าในเครื่องนี้ทั้งหมดจะกลับเป็นค่าเริ่มต้น (ไม่กระทบบัญชีและเกมที่ติดตั้ง)'), tr('รีเซ็ต'), true);
    if (!ok) return;
    Object.assign(settings, DEFAULTS);
    saveSettings();
    applyAll();
    bus.emit('settings', { key: null, value: null });
    redrawChrome();
    if (S.page === 'settings') rerender();
    toast(tr('รีเซ็ตการตั้งค่าแล้ว'), 'ok');
  }

  /* ── cards ── */

  function card(iconName, title, desc, body, opts) {
    const o = opts || {};
    return h('section.pcard.st-card', { class: o.cls || null, data: o.news ? { news: o.news } : null },
      h('div.st-card-h', h('span.st-ic', icon(iconName)), h('div', h('h3', title), h('p', { data: { fit: '' } }, desc))),
      body);
  }

  function folderRefused(p) { return typeof p !== 'string' || p.indexOf('"') >= 0 || p.length > 190; }

  function folderCard() {
    const input = h('input.st-path', { type: 'text', readOnly: true, value: settings.folder || '…', name: 'gamesFolder' });
    const showDefault = () => {
      if (settings.folder) { input.value = settings.folder; return; }
      input.value = '…';
      invoke('default_games_folder').then((p) => { if (!settings.folder) input.value = typeof p === 'string' ? p : ''; }, () => { input.value = ''; });
    };
    showDefault();
    const change = h('button.btn.btn-primary.st-folder-btn', {
      type: 'button',
      on: {
        click: async () => {
          let p;
          try { p = await invoke('pick_folder'); } catch (e) { toast(trHost(errText(e)), 'err'); return; }
          if (p == null) return;
          if (folderRefused(p)) { toast(tr('เลือกโฟลเดอร์อื่น (ชื่อยาวเกินไปหรือมีอักขระที่ใช้ไม่ได้)'), 'err'); return; }
          set('folder', p);
          input.value = p;
          toast(tr('เกมที่ติดตั้งใหม่จะไปอยู่ที่ {p}', { p }), 'ok');
          optCall('Games', 'refreshStorage');
        },
      },
    }, icon('folder'), h('span', tr('เปลี่ยนโฟลเดอร์')));
    const reset = h('button.btn.btn-ghost.st-icon-btn', {
      type: 'button', title: tr('ค่าเริ่มต้น'), attrs: { 'aria-label': tr('ค่าเริ่มต้น') },
      on: { click: () => { set('folder', ''); showDefault(); optCall('Games', 'refreshStorage'); } },
    }, icon('reset'));
    return card('folder', tr('โฟลเดอร์เกม'), tr('กำหนดตำแหน่งเก็บไฟล์เกมที่ดาวน์โหลดและติดตั้ง'),
      h('div.st-body', h('div.st-folder', h('div.input', icon('folder'), input), change, reset),
        h('div.help', tr('ใช้กับเกมที่ติดตั้งใหม่ — เกมที่ติดตั้งแล้วอัปเดตในที่เดิม'))),
      { cls: 'st-full st-hi' });
  }

  function flag(code) {
    if (code === 'th') {
      return h('span.flag.flag-th', { title: tr('ธงชาติไทย') }, h('i'), h('i'), h('i'), h('i'), h('i'));
    }
    return h('span.flag.flag-uk', { title: tr('ธงสหราชอาณาจักร') }, h('i'), h('i'));
  }

  function langCard() {
    const cur = lang();
    const dd = dropdown([{ value: 'th', label: 'ภาษาไทย (Thai)' }, { value: 'en', label: 'English' }], cur, (v) => setLang(v));
    dd.button.insertBefore(flag(cur), dd.button.firstChild);
    return card('globe', tr('ภาษา'), tr('เลือกภาษาที่ใช้ในโปรแกรม'), h('div.st-body', dd), { news: 'lang:menu' });
  }

  function themeCard() {
    const opts = THEMES.map((t) => {
      const b = h('button.st-theme', {
        type: 'button', class: settings.theme === t.id ? 'on' : null, data: { theme: t.id, sfx: 'select' },
        attrs: { role: 'radio', 'aria-checked': settings.theme === t.id ? 'true' : 'false' },
        on: {
          click: () => {
            set('theme', t.id);
            for (const o of opts) {
              const on = o.dataset.theme === t.id;
              o.classList.toggle('on', on);
              o.setAttribute('aria-checked', on ? 'true' : 'false');
            }
            bus.emit('theme', t.id);
          },
        },
      }, h('i.st-radio'), h('span', { data: { fit: '' } }, tr(t.label)), h('i.st-swatch', { style: { background: t.color, boxShadow: '0 0 14px ' + t.color } }));
      return b;
    });
    return card('palette', tr('ธีม (Theme)'), tr('เลือกสีหลักของโปรแกรม'), h('div.st-body.st-themes', { attrs: { role: 'radiogroup' } }, opts));
  }

  function toggleRow(title, sub, sw) {
    const row = h('div.st-row', { on: { click: (e) => { if (!sw.contains(e.target)) sw.click(); } } },
      h('div', h('b', title), h('small', sub)), sw);
    return row;
  }

  // The start-at-sign-in switch in the words of the host's system: Windows starts TORVEX with
  // the system; a Linux desktop starts it when the user signs in.
  const AUTOSTART_TEXTS = {
    windows: { title: 'เปิดโปรแกรมพร้อมกับ Windows', sub: 'เปิดย่อไว้เมื่อเข้าสู่ Windows', on: 'เปิดโปรแกรมพร้อม Windows แล้ว', off: 'ปิดการเปิดพร้อม Windows แล้ว' },
    linux: { title: 'เปิดโปรแกรมเมื่อเข้าสู่ระบบ', sub: 'TORVEX เปิดเองเมื่อคุณเข้าสู่ระบบเดสก์ท็อป', on: 'TORVEX จะเปิดเองเมื่อเข้าสู่ระบบ', off: 'TORVEX จะไม่เปิดเองเมื่อเข้าสู่ระบบแล้ว' },
  };

  function startupCard() {
    const words = AUTOSTART_TEXTS[S.platform] || AUTOSTART_TEXTS.windows;
    const auto = switchEl(false, async (on, el) => {
      el.disabled = true;
      try {
        const now = await invoke('autostart_set', { enabled: on });
        el.set(now === true);
        toast(tr(now === true ? words.on : words.off), 'ok', true);
      } catch (e) {
        el.set(!on);
        toast(trHost(errText(e)), 'err');
      } finally {
        el.disabled = false;
      }
    });
    auto.classList.add('js-autostart');
    invoke('autostart_get').then((v) => auto.set(v === true), () => auto.set(false));
    const login = switchEl(settings.autoLogin !== false, (on) => set('autoLogin', on));
    login.classList.add('js-autologin');
    return card('rocket', tr('การเริ่มต้นโปรแกรม'), tr('ตั้งค่าการทำงานเมื่อเปิดโปรแกรม'), h('div.st-body',
      toggleRow(tr(words.title), tr(words.sub), auto),
      toggleRow(tr('เข้าสู่ระบบให้อัตโนมัติ'), tr('ปิด = ต้องเข้าสู่ระบบทุกครั้งที่เปิดโปรแกรม'), login)));
  }

  function soundCard() {
    const pct = h('b.st-pct');
    const range = h('input.st-vol', { type: 'range', min: 0, max: 100, step: 1, attrs: { 'aria-label': tr('ระดับเสียง') } });
    const paint = () => {
      const v = Math.round(Math.min(1, Math.max(0, Number(settings.volume) || 0)) * 100);
      range.value = String(v);
      range.style.setProperty('--v', v + '%');
      pct.textContent = v + '%';
    };
    range.addEventListener('input', () => {
      settings.volume = Math.min(100, Math.max(0, Number(range.value) || 0)) / 100;
      if (window.SFX) SFX.setVolume(settings.volume);
      paint();
    });
    range.addEventListener('change', () => {
      saveSettings();
      bus.emit('settings', { key: 'volume', value: settings.volume });
      if (window.SFX) SFX.play('click');
    });
    const mute = h('button.btn.btn-ghost.st-icon-btn.st-mute', {
      type: 'button', title: tr('ปิดเสียง'), attrs: { 'aria-label': tr('ปิดเสียง') }, data: { sfx: 'none' },
      on: {
        click: () => {
          set('muted', !settings.muted);
          clear(mute).appendChild(icon(settings.muted ? 'volume-x' : 'volume'));
          mute.classList.toggle('on', !!settings.muted);
          if (!settings.muted && window.SFX) SFX.play('ok');
        },
      },
    }, icon(settings.muted ? 'volume-x' : 'volume'));
    mute.classList.toggle('on', !!settings.muted);
    paint();
    const motion = switchEl(!!settings.reduceMotion, (on) => set('reduceMotion', on));
    motion.classList.add('js-motion');
    return card('volume', tr('เสียงและการเคลื่อนไหว'), tr('เสียงประกอบของโปรแกรม (ไม่รวมเสียงในเกมและระบบไลฟ์)'), h('div.st-body',
      h('div.st-sound', mute, range, pct),
      toggleRow(tr('ลดการเคลื่อนไหว'), tr('ปิดแอนิเมชันและเอฟเฟกต์การเปลี่ยนหน้า'), motion)));
  }

  function backupCard() {
    const out = h('button.btn.btn-primary.js-backup', { type: 'button', on: { click: () => backup(out) } }, icon('download'), h('span', tr('สำรองข้อมูลตอนนี้')));
    const inn = h('button.btn.btn-ghost.js-restore', { type: 'button', on: { click: () => restore(inn) } }, icon('upload'), h('span', tr('กู้คืนข้อมูล')));
    return card('database', tr('การสำรองข้อมูล'), tr('ส่งออก / นำเข้าการตั้งค่าของโปรแกรมและ Preset ของระบบไลฟ์'), h('div.st-body',
      h('div.st-btns', out, inn), h('div.help', tr('บัญชีและ Preset ที่บันทึกบนเซิร์ฟเวอร์ไม่ต้องสำรอง — ย้ายเครื่องได้ทันที'))));
  }

  function serverTapCard() {
    const slot = h('div.st-servertap');
    const L = window.TVXLive;
    let mounted = false;
    if (L && typeof L.mountServerTap === 'function') {
      try { L.mountServerTap(slot); mounted = true; } catch (e) { console.error(e); }
    }
    if (!mounted) slot.appendChild(h('p.muted.st-not-ready', icon('info'), tr('ระบบไลฟ์ยังไม่พร้อม')));
    return card('cube', 'ServerTap (Minecraft)', tr('Action แบบ ServerTap ส่งคำสั่งไปที่ปลั๊กอิน ServerTap ของเซิร์ฟเวอร์ Minecraft'),
      h('div.st-body', slot), { cls: 'st-full' });
  }

  function aboutCard() {
    const status = h('small.st-status');
    const btn = h('button.btn.btn-ghost.js-check', {
      type: 'button',
      on: {
        click: async () => {
          setBusy(btn, true);
          try {
            const offer = await invoke('launcher_update_check');
            if (offer && typeof offer === 'object' && offer.version) {
              S.launcherUpdate = offer;
              optCall('App', 'offerUpdate', offer);
            } else {
              status.textContent = tr('เป็นเวอร์ชันล่าสุดแล้ว');
              toast(tr('TORVEX เป็นเวอร์ชันล่าสุดแล้ว'), 'ok');
            }
            setBusy(btn, false);
          } catch (e) {
            const text = errText(e);
            if (/^command \S+ not found$/.test(text)) {
              // This build has no self-update: say so once and keep the button off.
              status.textContent = tr('ยังไม่รองรับการอัปเดตอัตโนมัติ');
              btn.classList.remove('busy');
              return;
            }
            setBusy(btn, false);
            status.textContent = tr('ตรวจสอบไม่ได้');
            toast(trHost(text), 'err');
          }
        },
      },
    }, icon('refresh'), h('span', tr('ตรวจสอบอัปเดต')));
    return card('info', tr('เกี่ยวกับโปรแกรม'), 'TORVEX ARCADIA v' + S.version, h('div.st-body', h('div.st-btns', btn, status)));
  }

  function hero() {
    const pad = svgEl('svg', { viewBox: '0 0 200 120', class: 'st-hero-art', 'aria-hidden': 'true' });
    pad.appendChild(svgEl('path', { d: 'M52 30h96a38 38 0 0 1 36 48l-6 20a16 16 0 0 1-27 6l-15-16H64l-15 16a16 16 0 0 1-27-6l-6-20a38 38 0 0 1 36-48z', class: 'st-pad' }));
    pad.appendChild(svgEl('path', { d: 'M58 52v24M46 64h24', class: 'st-pad-dpad' }));
    for (const [x, y] of [[138, 56], [152, 68], [124, 68], [138, 80]]) pad.appendChild(svgEl('circle', { cx: x, cy: y, r: 5.5, class: 'st-pad-btn' }));
    return h('div.st-hero', h('div', h('div.eyebrow', 'SETTINGS'), h('h1', tr('ตั้งค่าโปรแกรม')), h('div.page-sub', tr('ปรับแต่งการใช้งาน TORVEX ARCADIA ให้เหมาะกับคุณ'))), pad);
  }

  function render(root) {
    pageRoot = root;
    clear(root);
    const grid = h('div.st-grid', folderCard(), langCard(), themeCard(), startupCard(), soundCard(), backupCard(), serverTapCard(), aboutCard());
    const foot = h('div.st-foot', h('span', 'TORVEX ARCADIA v' + S.version + ' · ' + tr('บันทึกอัตโนมัติ')),
      h('button.btn.btn-ghost.btn-sm.js-reset', { type: 'button', on: { click: resetAll } }, icon('reset'), h('span', tr('รีเซ็ตเป็นค่าเริ่มต้น'))));
    append(root, hero(), grid, foot);
  }

  function leave() { pageRoot = null; }

  if (typeof Pages !== 'undefined') Pages.settings = { render, leave };
  return { applyAll, set, setLang, render, restoredSettings, restoreLive, backupDocument, backupName, get root() { return pageRoot; } };
})();
