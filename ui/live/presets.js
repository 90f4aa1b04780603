'use strict';
// Live module: presets — the data document with its defaults, normalisation and migration of
// older presets (and the older KX-FORGE tool's files), loading, saving after a pause, the
// offline copy, switching, the `config` push, single-preset and whole-module export/import.
(function (M) {
  const st = M.st;
  const isObj = M.isObj;
  const t = (s, v) => M.t(s, v);
  const NAME_MAX = 60;
  const SAVE_MS = 700;
  const RENAME_MS = 10;
  const PUSH_MS = 150;
  const LIST_MAX = 2000; // items kept from any one list of a foreign document

  const DEFAULT_STACK_COLOR_TIERS = [
    { amount: 10, color1: '#38bdf8', color2: '#0b2a5c' },
    { amount: 100, color1: '#a855f7', color2: '#2e1065' },
    { amount: 500, color1: '#ff4fa3', color2: '#5a0a3d' },
    { amount: 1000, color1: '#ff2b37', color2: '#4d050a' },
    { amount: 5000, color1: '#ffc533', color2: '#5c3a00' },
  ];
  const DEFAULT_TTS_BANNED_WORDS = ['เหี้ย', 'สัส', 'สัตว์', 'ควย', 'หี', 'เย็ด', 'แม่ง', 'ระยำ', 'เชี่ย', 'ไอสัส', 'ไอเหี้ย', 'ไอควย', 'ตอแหล', 'จัญไร', 'ห่า', 'อีดอก', 'fuck', 'shit', 'bitch', 'asshole', 'cunt']; // i18n-ignore: data, never shown as a label
  M.DEFAULT_TTS_BANNED_WORDS = DEFAULT_TTS_BANNED_WORDS;

  function defaultData() {
    return {
      actions: [],
      events: [],
      sounds: [],
      soundCutoff: true,
      soundPad: { cutoff: true, stopHotkey: '', pads: [] },
      mission: { title: '🎯 ภารกิจชาเลนจ์', goal: 1000, minutes: 5, seconds: 0, successActions: [], failActions: [] }, // i18n-ignore: the streamer's own title, editable
      specialEvent: { enabled: false },
      spinRoulettes: [],
      giftStack: { enabled: false, baseThreshold: 1, cols: 10, rows: 4, skipRows: '', excludedGifts: [], colorTiers: M.clone(DEFAULT_STACK_COLOR_TIERS), colorTiersInit: true },
      tts: { enabled: false, requireMod: false, minLevel: 0, whitelist: [], blacklist: [], voiceType: 'google', readEmoji: true, volume: 100, pitch: 1.0, rate: 1.0, bannedWords: DEFAULT_TTS_BANNED_WORDS.slice() },
      heartTop: { theme: 'style1', align: 'center', swapSides: false },
      coinTop: { enabled: false, theme: 'style1', align: 'center', swapSides: false },
      heartFx: { colorMode: 'random', fixedColor: '#ff2d55' },
      countdown: { style: 'style1', giftRules: [], lastHours: 0, lastMinutes: 5, lastSeconds: 0 },
      wishBoard: { rows: 6, secs: 5, align: 'left', bg: true, clear: 30, bar: true, barClear: 20, items: [] },
      giftJar: { enabled: false, scale: 1, bar: 'last', barPos: 'top' },
    };
  }
  M.defaultData = defaultData;
  const SECTION_KEYS = Object.keys(defaultData());

  // ── normalisation and migration ──
  const list = (v) => (Array.isArray(v) ? v.slice(0, LIST_MAX) : []);

  function moveSpinEvents(data) {
    const events = data.events;
    if (!events.some((e) => isObj(e) && e.type === 'spin_roulette')) return;
    const out = [];
    for (const ev of events) {
      if (!isObj(ev) || ev.type !== 'spin_roulette') { out.push(ev); continue; }
      const kind = ['follow', 'share', 'chat_cmd'].indexOf(ev.trigger) >= 0 ? ev.trigger : 'gift';
      const wheel = data.spinRoulettes.find((w) => isObj(w) && w.id != null && String(w.id) === String(ev.spinPresetId));
      const hasCond = ev.condition != null && ev.condition !== '';
      if (wheel && (kind !== 'gift' || hasCond)) {
        const id = ev.id != null && ev.id !== '' ? ev.id : M.newId();
        if (!wheel.triggers.some((tr) => isObj(tr) && tr.id === id)) {
          const trig = { id, type: kind };
          if (kind === 'gift') trig.giftId = String(ev.condition);
          if (kind === 'chat_cmd') {
            trig.command = ev.command != null && ev.command !== '' ? String(ev.command) : '!spin';
            trig.cooldown = Number.isFinite(Number(ev.cooldown)) ? Number(ev.cooldown) : 0;
          }
          if (ev.enabled === false) trig.enabled = false;
          wheel.triggers.push(trig);
        }
      }
      const ran = (Array.isArray(ev.immediateActions) && ev.immediateActions.length) || (Array.isArray(ev.randomActions) && ev.randomActions.length);
      if (ran) {
        const copy = Object.assign({}, ev, { type: kind });
        delete copy.trigger;
        delete copy.spinPresetId;
        out.push(copy);
      }
    }
    data.events = out;
  }

  function ensureData(input) {
    const data = isObj(input) ? input : {};
    const def = defaultData();
    for (const key of SECTION_KEYS) {
      const dv = def[key];
      const v = data[key];
      if (v == null) { data[key] = dv; continue; }
      if (isObj(dv)) {
        if (!isObj(v)) { data[key] = dv; continue; }
        for (const f of Object.keys(dv)) if (!(f in v)) v[f] = dv[f];
      }
    }
    for (const key of ['actions', 'events', 'sounds', 'spinRoulettes']) data[key] = list(data[key]);
    data.soundPad.pads = list(data.soundPad.pads);
    data.wishBoard.items = list(data.wishBoard.items);
    for (const w of data.spinRoulettes) {
      if (!isObj(w)) continue;
      if (!Array.isArray(w.items)) {
        w.items = list(w.actions).map((aid) => ({ id: M.newId(), type: 'action', actionId: aid }));
        delete w.actions;
      }
      if (!Array.isArray(w.triggers)) w.triggers = [];
    }
    moveSpinEvents(data);
    const gs = data.giftStack;
    if (gs.colorTiersInit === false) {
      if (!Array.isArray(gs.colorTiers) || !gs.colorTiers.length) gs.colorTiers = M.clone(DEFAULT_STACK_COLOR_TIERS);
      gs.colorTiersInit = true;
    }
    delete data.id;
    delete data.name;
    return data;
  }
  M.ensureData = ensureData;

  // "CommandOrControl+Alt+num1" -> "Ctrl+Alt+Numpad1"
  const NUM_WORDS = { numadd: 'NumpadAdd', numsub: 'NumpadSubtract', nummult: 'NumpadMultiply', numdiv: 'NumpadDivide', numdec: 'NumpadDecimal' };
  function convertAccel(acc) {
    if (typeof acc !== 'string' || !acc) return '';
    return acc.split('+').map((raw) => {
      const p = raw.trim();
      const l = p.toLowerCase();
      if (['commandorcontrol', 'cmdorctrl', 'control', 'ctrl'].indexOf(l) >= 0) return 'Ctrl';
      if (['super', 'meta', 'cmd'].indexOf(l) >= 0) return 'Super';
      let m = /^num(?:pad)?(\d)$/.exec(l);
      if (m) return 'Numpad' + m[1];
      if (NUM_WORDS[l]) return NUM_WORDS[l];
      if (/^[a-z]$/.test(l)) return 'Key' + l.toUpperCase();
      if (/^[0-9]$/.test(l)) return 'Digit' + l;
      return p.charAt(0).toUpperCase() + p.slice(1);
    }).join('+');
  }
  M.convertAccel = convertAccel;

  // Preset data from a foreign document: new ids everywhere, every reference rewired.
  function buildForeign(src, selected) {
    const want = (k) => !selected || selected.indexOf(k) >= 0;
    const data = defaultData();
    const actMap = new Map();
    const mapAct = (id) => (actMap.has(String(id)) ? actMap.get(String(id)) : id);
    if (want('actions')) {
      data.actions = list(src.actions).filter(isObj).map((a) => {
        const c = M.clone(a) || {};
        const nid = M.newId();
        if (a.id != null) actMap.set(String(a.id), nid);
        c.id = nid;
        return c;
      });
    }
    if (want('events')) {
      data.events = list(src.events).filter(isObj).map((e) => {
        const c = M.clone(e) || {};
        c.id = M.newId();
        if (Array.isArray(c.immediateActions)) c.immediateActions = c.immediateActions.map(mapAct);
        if (Array.isArray(c.randomActions)) c.randomActions = c.randomActions.map(mapAct);
        return c;
      });
    }
    if (want('sounds')) data.sounds = list(src.sounds).filter(isObj).map((s) => Object.assign(M.clone(s) || {}, { id: M.newId() }));
    if (want('soundPad') && isObj(src.soundPad)) {
      const sp = M.clone(src.soundPad) || {};
      sp.pads = list(sp.pads).filter(isObj).map((p) => Object.assign(p, { id: M.newId(), hotkey: convertAccel(p.hotkey) }));
      sp.stopHotkey = convertAccel(sp.stopHotkey);
      data.soundPad = sp;
    }
    const wheelMap = new Map();
    if (want('spinRoulettes')) {
      data.spinRoulettes = list(src.spinRoulettes).filter(isObj).map((w) => {
        const c = M.clone(w) || {};
        const nid = M.newId();
        if (w.id != null) wheelMap.set(String(w.id), nid);
        c.id = nid;
        if (Array.isArray(c.items) && c.items.length) {
          c.items = c.items.filter(isObj).map((it) => {
            const n = Object.assign(it, { id: M.newId() });
            if (n.type === 'action' && n.actionId != null) n.actionId = mapAct(n.actionId);
            return n;
          });
        } else if (!Array.isArray(c.items) || !c.items.length) {
          c.items = list(c.actions).map((aid) => ({ id: M.newId(), type: 'action', actionId: mapAct(aid) }));
          delete c.actions;
        }
        return c;
      });
      for (const e of data.events) if (e.spinPresetId != null && wheelMap.has(String(e.spinPresetId))) e.spinPresetId = wheelMap.get(String(e.spinPresetId));
    }
    for (const k of ['mission', 'specialEvent', 'giftStack', 'tts', 'heartTop', 'coinTop', 'heartFx', 'countdown', 'wishBoard', 'giftJar']) {
      if (want(k) && isObj(src[k])) data[k] = M.clone(src[k]);
    }
    if (isObj(data.mission)) {
      if (Array.isArray(data.mission.successActions)) data.mission.successActions = data.mission.successActions.map(mapAct);
      if (Array.isArray(data.mission.failActions)) data.mission.failActions = data.mission.failActions.map(mapAct);
    }
    return ensureData(data);
  }
  M.buildForeign = buildForeign;

  // ── the local copy ──
  function writeCache() {
    M.ls.set('presetsCache', {
      savedAt: M.time.now(),
      accountId: st.account ? st.account.id : null,
      presets: st.presets.map((p) => ({ id: p.id, name: p.name, data: p.data, updatedAt: p.updatedAt, _dirty: !!p._dirty })),
    });
  }
  function readCache() {
    const c = M.ls.get('presetsCache', null);
    if (!isObj(c) || !Array.isArray(c.presets)) return null;
    // Another account's presets are never shown to this one.
    const me = st.account ? st.account.id : null;
    if (c.accountId != null && me != null && String(c.accountId) !== String(me)) return null;
    return c.presets.filter((p) => isObj(p) && p.id != null).map(normPreset);
  }
  function normPreset(p) {
    return {
      id: String(p.id).slice(0, 64),
      name: (typeof p.name === 'string' && p.name ? p.name : 'Preset').slice(0, NAME_MAX),
      data: ensureData(M.clone(p.data)),
      updatedAt: p.updatedAt == null ? null : p.updatedAt,
      _dirty: p._dirty === true,
    };
  }

  M.activePreset = () => st.presets.find((p) => p.id === st.activeId) || null;
  M.activeData = () => { const p = M.activePreset(); return p ? p.data : null; };

  function mergeServerPresets(serverList) {
    const old = new Map(st.presets.map((p) => [p.id, p]));
    st.presets = (Array.isArray(serverList) ? serverList : []).filter((p) => isObj(p) && p.id != null).map((sp) => {
      const mine = old.get(String(sp.id));
      const p = normPreset(sp);
      if (mine && mine._dirty) { p.data = mine.data; p._dirty = true; }
      return p;
    });
  }
  M.mergeServerPresets = mergeServerPresets;

  const unreachable = (r) => !r || r.code === 'IPC' || r.code === 'OFFLINE';
  const api = async (path, body) => {
    const r = await Promise.resolve(M.tvx('api', path, body)).catch((e) => ({ success: false, code: 'IPC', message: M.errText(e) }));
    return isObj(r) ? r : { success: false, code: 'IPC', message: '' };
  };

  function settleActive() {
    if (!st.presets.some((p) => p.id === st.activeId)) st.activeId = st.presets.length ? st.presets[0].id : null;
    M.ls.set('activePreset', st.activeId);
  }

  let loadSeq = 0;
  async function loadPresets() {
    const mySeq = ++loadSeq;
    if (st.activeId == null) st.activeId = M.ls.get('activePreset', null);
    const r = await api('/tvx/presets/list', {});
    if (mySeq !== loadSeq) return; // a newer load (change of account) won
    const answered = r.success === true;
    let ours = answered;
    if (answered) {
      // Right after a start nothing is in memory yet: the local copy holds what was edited
      // offline and not saved, and that wins over the server's copy.
      if (!st.presets.length) st.presets = readCache() || [];
      const strays = st.presets.filter((p) => String(p.id).startsWith('local-'));
      mergeServerPresets(r.presets);
      st.offline = false;
      await uploadStrays(strays);
      if (mySeq !== loadSeq) return;
    } else {
      const cached = readCache();
      ours = !!cached;
      if (cached) st.presets = cached;
      st.offline = true;
      if (r.message && r.code !== 'IPC') M.toastErr(String(r.message));
    }
    if (!st.presets.length && answered) {
      const made = await createPreset('Preset 1', defaultData(), true);
      if (!made) {
        st.presets = [{ id: 'local-' + M.newId(), name: 'Preset 1', data: defaultData(), updatedAt: null, _dirty: true }];
      }
    }
    settleActive();
    st.presetsLoaded = true;
    // Offline without a usable copy (none, unreadable, or another account's with its unsaved
    // edits) the stored copy is left as it is.
    if (ours) writeCache();
    pushConfig(true);
    if (M.registerHotkeys) M.registerHotkeys();
    M.refresh('presets');
    // Edits kept from offline go to the server now; scheduled like any save, so they count as
    // saves to come.
    if (!st.offline) for (const p of st.presets) if (p._dirty) scheduleSave(p.id, 50);
  }

  // Presets made on this computer while the server refused to make one go up as new presets
  // (the server's list has replaced them); one that still cannot be sent stays local.
  async function uploadStrays(strays) {
    for (const p of strays) {
      const keep = st.activeId;
      const made = await createPreset(p.name, p.data, true);
      if (!made) { st.presets.push(p); continue; }
      if (keep !== p.id) st.activeId = keep;
    }
  }

  async function createPreset(name, data, quiet) {
    const r = await api('/tvx/presets/save', { name: String(name || 'Preset').slice(0, NAME_MAX), data: ensureData(M.clone(data)) });
    if (!r.success || r.id == null) {
      if (!quiet) M.toastErr(r.message || t('สร้าง Preset ไม่สำเร็จ'));
      return null;
    }
    mergeServerPresets(r.presets);
    st.activeId = String(r.id);
    settleActive();
    writeCache();
    pushConfig(true);
    if (M.registerHotkeys) M.registerHotkeys();
    return M.activePreset();
  }

  // ── editing and saving ──
  const saveTimers = new Map();
  function scheduleSave(id, ms) {
    clearTimeout(saveTimers.get(id));
    saveTimers.set(id, setTimeout(() => { saveTimers.delete(id); savePresetNow(id); }, ms));
  }
  function edit(change, opts) {
    const p = M.activePreset();
    if (!p) { M.toast(t('ยังไม่มี Preset'), 'error'); return false; }
    try { change(p.data); } catch (e) { console.error('[TVXLive] edit failed:', e); }
    p._dirty = true;
    writeCache();
    scheduleSave(p.id, SAVE_MS);
    pushConfig(false);
    if (opts && opts.hotkeys && M.registerHotkeys) M.registerHotkeys();
    return true;
  }
  function renamePreset(p, name) {
    if (!p) return;
    p.name = String(name).slice(0, NAME_MAX);
    p._dirty = true;
    writeCache();
    scheduleSave(p.id, RENAME_MS);
    M.refresh('presets');
  }
  const saving = new Map();
  async function savePresetNow(id) {
    const p = st.presets.find((x) => x.id === id);
    if (!p || String(p.id).startsWith('local-')) return;
    if (saving.get(id)) { scheduleSave(id, SAVE_MS); return; } // one save per preset in flight
    saving.set(id, true);
    const copy = M.clone(p.data);
    const sentName = p.name;
    let r;
    try {
      r = await api('/tvx/presets/save', { id: p.id, name: sentName, data: copy });
    } finally {
      saving.delete(id);
    }
    if (r.success) {
      // The list may have been rebuilt from the server's while the save was in flight (a new or
      // imported preset): settle the preset as it stands now, not the object the save began with.
      const cur = st.presets.find((x) => x.id === id) || p;
      // An edit made while the save was in flight keeps the preset unsaved, with a save to come.
      if (JSON.stringify(cur.data) === JSON.stringify(copy) && cur.name === sentName) cur._dirty = false;
      else if (cur._dirty && !saveTimers.has(id)) scheduleSave(id, SAVE_MS);
      const mine = Array.isArray(r.presets) ? r.presets.find((x) => isObj(x) && String(x.id) === id) : null;
      if (mine) cur.updatedAt = mine.updatedAt;
      st.offline = false;
      writeCache();
    } else {
      if (!unreachable(r)) M.toastErr(r.message || t('บันทึก Preset ไม่สำเร็จ'));
      st.offline = true;
    }
    M.refresh('presetbar');
  }
  // Saves still to come: waiting ones and those in flight (a save queued behind one in flight
  // fires later, so an unsaved flag alone does not say the server has everything).
  function pendingSaves() { return saveTimers.size + saving.size; }

  // ── the `config` push ──
  let pushTimer = null;
  function configArgs() {
    const p = M.activePreset();
    const s = st.settings;
    return {
      preset: p ? Object.assign({}, p.data, { id: p.id, name: p.name }) : null,
      settings: Object.assign({ playerName: M.str(s.playerName, 40), serverTapUrl: M.str(s.serverTapUrl, 300), serverTapKey: M.str(s.serverTapKey, 300) },
        // A trusted self-signed certificate goes with the address it was trusted for.
        M.serverTapCert && M.serverTapCert() ? { serverTapCert: M.serverTapCert() } : {}),
    };
  }
  function pushConfig(now) {
    clearTimeout(pushTimer);
    pushTimer = null;
    const send = () => { if (st.authed) M.quiet('config', configArgs()); };
    if (now) send(); else pushTimer = setTimeout(send, PUSH_MS);
  }

  function setActivePreset(id) {
    if (id === st.activeId || !st.presets.some((p) => p.id === id)) return;
    st.activeId = id;
    M.ls.set('activePreset', id);
    pushConfig(true);
    if (M.registerHotkeys) M.registerHotkeys();
    M.refresh('presets');
  }
  async function deletePreset(p) {
    if (!p) return false;
    const r = await api('/tvx/presets/delete', { id: p.id });
    if (!r.success) { M.toastErr(r.message || t('ลบ Preset ไม่สำเร็จ')); return false; }
    mergeServerPresets(r.presets);
    settleActive();
    writeCache();
    pushConfig(true);
    if (M.registerHotkeys) M.registerHotkeys();
    M.refresh('presets');
    return true;
  }

  // ── export and import ──
  // A name no preset has yet: `wanted` itself when `always` is false and it is free, else with
  // " (Imported)", " (Imported 2)", ... (the name cut so the whole stays within NAME_MAX).
  M.freePresetName = function (wanted, always = false) {
    const taken = new Set(st.presets.map((p) => p.name));
    wanted = String(wanted).slice(0, NAME_MAX);
    if (!always && !taken.has(wanted)) return wanted;
    for (let n = 1; ; n++) {
      const suffix = n === 1 ? ' (Imported)' : ' (Imported ' + n + ')';
      const name = wanted.slice(0, NAME_MAX - suffix.length) + suffix;
      if (!taken.has(name)) return name;
    }
  };
  M.exportFileName = (name) => (String(name || '').replace(/[\\/:*?"<>|]/g, '_') || 'preset') + '.json';
  M.presetExportText = (p) => JSON.stringify(Object.assign({ id: p.id, name: p.name }, p.data), null, 2);
  function download(name, text) {
    const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }
  function exportActive() {
    const p = M.activePreset();
    if (!p) return;
    download(M.exportFileName(p.name), M.presetExportText(p));
    // Shown when the file is handed over; a window that then cannot save it takes it back.
    const shown = M.toast(t('ส่งออก Preset แล้ว (โฟลเดอร์ดาวน์โหลด)'), 'ok');
    if (shown && shown.dataset) shown.dataset.download = '';
  }

  const SECTION_LABELS = {
    actions: 'Actions', events: 'Events', sounds: 'Sound Alerts', soundPad: 'Sound Pad', tts: 'TTS',
    spinRoulettes: 'Spin Roulette', mission: 'Coin Mission', specialEvent: 'Special Event', giftStack: 'Gift Stack',
    heartTop: 'Top Like', coinTop: 'Top Gift', heartFx: 'Heart FX', countdown: 'Countdown', wishBoard: 'Wish Board', giftJar: 'Gift Jar',
  };
  const LIST_SECTIONS = ['actions', 'events', 'sounds', 'spinRoulettes'];
  M.isPresetFile = (o) => isObj(o) && ['actions', 'events', 'tts', 'sounds'].some((k) => k in o);

  const IMPORT_MAX = 16 << 20;
  // Reads one chosen file: {ok, value} or {ok: false, error}.
  M.readJsonFile = async function (file) {
    if (!file) return null;
    if (file.size > IMPORT_MAX) return { ok: false, error: t('ไฟล์ไม่ใช่ JSON ที่ถูกต้อง') };
    try {
      return { ok: true, value: JSON.parse(await file.text()) };
    } catch (_) {
      return { ok: false, error: t('ไฟล์ไม่ใช่ JSON ที่ถูกต้อง') };
    }
  };

  // The "import" button: the whole flow from the parsed document.
  async function importDocument(doc) {
    if (isObj(doc) && Array.isArray(doc.presets)) {
      await importAll(doc);
      M.refresh('all');
      return;
    }
    if (!M.isPresetFile(doc)) { M.toastErr(t('ไม่พบข้อมูล Preset ในไฟล์นี้')); return; }
    const K = M.kit;
    const h = K.h;
    const present = Object.keys(SECTION_LABELS).filter((k) => k in doc && doc[k] != null);
    const chosen = new Set(present);
    const nameIn = h('input.tvxl-input', { type: 'text', maxLength: NAME_MAX, value: M.freePresetName(typeof doc.name === 'string' && doc.name ? doc.name : 'Preset', true) });
    const chips = h('div.tvxl-chips', present.map((k) => {
      const n = LIST_SECTIONS.indexOf(k) >= 0 && Array.isArray(doc[k]) ? ' (' + doc[k].length + ')' : '';
      const c = h('button.tvxl-achip.on', { type: 'button', data: { section: k } }, SECTION_LABELS[k] + n);
      c.addEventListener('click', () => {
        if (chosen.has(k)) chosen.delete(k); else chosen.add(k);
        c.classList.toggle('on', chosen.has(k));
        M.sfx('click');
      });
      return c;
    }));
    const go = K.btn({
      label: t('นำเข้า'), kind: 'primary', icon: 'upload',
      onClick: async () => {
        go.busy(true);
        const data = buildForeign(doc, Array.from(chosen));
        const made = await createPreset(nameIn.value.trim() || 'Imported', data, false);
        go.busy(false);
        if (!made) return;
        M.toastOk(t('นำเข้า Preset แล้ว'));
        d.close(true);
        M.refresh('all');
      },
    });
    const d = K.dialog({
      title: t('นำเข้า Preset (KX-FORGE / TORVEX)'), wide: true, cls: 'tvxl-import',
      body: [K.field(t('ชื่อ Preset ใหม่'), nameIn), h('p.tvxl-label', t('เลือกส่วนที่จะนำเข้า')), chips],
      foot: [K.btn({ label: t('ยกเลิก'), kind: 'ghost', onClick: () => d.close() }), go],
    });
  }
  M.importDocument = importDocument;
  async function importPresetFile() {
    const f = await M.kit.pickFile('application/json,.json');
    const r = await M.readJsonFile(f);
    if (!r) return;
    if (!r.ok) { M.toastErr(r.error); return; }
    await importDocument(r.value);
  }

  function exportAll() {
    const p = M.activePreset();
    const s = st.settings;
    const hist = M.ls.get('auctionHistory', []);
    return {
      format: 'tvx-live',
      version: 1,
      exportedAt: new Date(M.time.now()).toISOString(),
      activePreset: p ? p.name : null,
      presets: st.presets.map((x) => ({ name: x.name, data: M.clone(x.data) })),
      settings: { serverTapUrl: s.serverTapUrl, playerName: s.playerName, smartAi: M.smartAiFull ? M.smartAiFull() : (s.smartAi || null) },
      auctionHistory: Array.isArray(hist) ? hist : [],
    };
  }
  async function importAll(doc) {
    if (!isObj(doc)) return { ok: false, error: 'bad json' };
    let imported = 0;
    let skipped = 0;
    if (Array.isArray(doc.presets)) {
      for (const entry of doc.presets.slice(0, 200)) {
        if (!isObj(entry)) { skipped++; continue; }
        const name = M.freePresetName(typeof entry.name === 'string' && entry.name ? entry.name : 'Preset');
        const made = await createPreset(name, ensureData(M.clone(entry.data)), true);
        if (made) imported++; else skipped++;
      }
      if (isObj(doc.settings)) {
        const s = doc.settings;
        if (typeof s.serverTapUrl === 'string') st.settings.serverTapUrl = s.serverTapUrl.slice(0, 300);
        if (typeof s.playerName === 'string') st.settings.playerName = s.playerName.slice(0, 40);
        if (isObj(s.smartAi)) st.settings.smartAi = M.clone(s.smartAi);
        M.saveSettings();
        pushConfig(true);
      }
      if (Array.isArray(doc.auctionHistory)) M.ls.set('auctionHistory', doc.auctionHistory.slice(0, 20));
    } else if ('actions' in doc || 'events' in doc) {
      const name = M.freePresetName(typeof doc.name === 'string' && doc.name ? doc.name : 'KX-FORGE', true);
      const made = await createPreset(name, buildForeign(doc, null), true);
      if (made) imported++; else skipped++;
    } else {
      return { ok: false, error: t('ไม่พบข้อมูลระบบไลฟ์ในไฟล์นี้') };
    }
    if (imported > 0) M.toast(t('นำเข้า Preset {a} รายการ', { a: imported }), 'ok');
    M.refresh('presets');
    return { ok: imported > 0, imported, skipped };
  }

  // ── the preset bar (top of the Action & Event page) ──
  M.presetBar = function () {
    const K = M.kit;
    const h = K.h;
    const bar = h('div.tvxl-presetbar');
    const paint = () => {
      K.clear(bar);
      const p = M.activePreset();
      const select = st.presets.length
        ? K.select(st.presets.map((x) => ({ value: x.id, label: x.name })), st.activeId, (id) => setActivePreset(id))
        : h('span.tvxl-muted', t('ยังไม่มี Preset'));
      K.append(bar, h('span.tvxl-tile', K.icon('layers')), h('span.tvxl-label', t('Preset ที่ใช้งาน')), select,
        st.offline ? K.chip(t('ออฟไลน์ — บันทึกในเครื่อง'), 'warn') : null,
        h('span.tvxl-grow'),
        K.btn({
          label: t('ใหม่'), icon: 'plus', small: true,
          onClick: async () => {
            const name = await K.prompt(t('สร้าง Preset ใหม่'), t('ชื่อ Preset'), 'Preset ' + (st.presets.length + 1));
            if (!name) return;
            if (await createPreset(name, defaultData(), false)) { M.sfx('ok'); M.refresh('all'); }
          },
        }),
        p ? K.btn({
          label: t('เปลี่ยนชื่อ'), icon: 'edit', small: true,
          onClick: async () => {
            const name = await K.prompt(t('เปลี่ยนชื่อ Preset'), t('ชื่อ Preset'), p.name);
            if (name) renamePreset(p, name);
          },
        }) : null,
        K.btn({ label: t('นำเข้า'), icon: 'upload', small: true, onClick: importPresetFile }),
        p ? K.btn({ label: t('ส่งออก'), icon: 'download', small: true, onClick: exportActive }) : null,
        p ? K.btn({
          icon: 'trash', small: true, kind: 'danger', title: t('ลบ Preset'),
          onClick: async () => {
            if (await K.confirm(t('ลบ "{a}" ถาวร?', { a: p.name }), t('ลบ'), true)) {
              if (await deletePreset(p)) M.refresh('all');
            }
          },
        }) : null);
    };
    paint();
    bar.repaint = paint;
    return bar;
  };

  Object.assign(M, {
    loadPresets, createPreset, edit, renamePreset, savePresetNow, pendingSaves, pushConfig, setActivePreset, deletePreset,
    exportAll, importAll, exportActive, configArgs, writeCache, readCache,
  });
})(window.TVXLive._);
