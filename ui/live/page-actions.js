'use strict';
// Live module: the Action & Event page — the active preset's actions (key presses or ServerTap
// commands) and events (live conditions that run them), their dialogs, and testing an action
// now or after a countdown. Every change goes through the preset edit (save + delayed config).
(function (M) {
  const st = M.st;
  const K = M.kit;
  const h = K.h;
  const t = (s, v) => M.t(s, v);

  const NAME_MAX = 60;
  const CMD_SHOWN = 40;
  const KEY_MS_MAX = 2000;
  const HOLD_MS = 40;
  const GAP_MS = 30;
  const IMAGE_KB = 256;
  const CHAT_MAX = 40;
  const COOLDOWN_MAX = 3600;
  const COUNT_MAX = 10000000;
  const WIN_MAX = 1000000;
  const COUNTDOWN_S = 4;

  M.EVENT_TYPES = [
    { value: 'gift', label: '🎁 ของขวัญ', icon: 'gift' },
    { value: 'like', label: '❤️ กดหัวใจ (นับต่อคน)', icon: 'heart' },
    { value: 'like_shared', label: '🤝 หัวใจรวมทั้งไลฟ์', icon: 'heart' },
    { value: 'follow', label: '👤 กดติดตาม', icon: 'userplus' },
    { value: 'share', label: '🔄 แชร์ไลฟ์', icon: 'share' },
    { value: 'join', label: '🚪 เข้าห้องไลฟ์', icon: 'users' },
    { value: 'chat_cmd', label: '💬 คำสั่งในแชท (เช่น !jump)', icon: 'chat' },
    { value: 'win_add', label: '🏆 เพิ่มคะแนน Win', icon: 'trophy' },
    { value: 'win_minus', label: '❌ ลดคะแนน Win', icon: 'trophy' },
  ];
  const GIFT_TYPES = ['gift', 'win_add', 'win_minus'];
  const WIN_TYPES = ['win_add', 'win_minus'];
  const COUNT_DEFAULT = { like: 50, like_shared: 100 };
  const typeOf = (type) => M.EVENT_TYPES.find((x) => x.value === type) || null;

  // A whole number inside [lo, hi]; `dflt` when the input is not a number at all.
  M.clampInt = function (v, lo, hi, dflt) {
    if (v === '' || v == null) return dflt;
    const n = Math.round(Number(v));
    if (!Number.isFinite(n)) return dflt;
    return Math.min(hi, Math.max(lo, n));
  };
  const clampInt = M.clampInt;

  // Pictures of actions are data URLs the streamer chose, or http(s) addresses from imports.
  M.actionImage = (a) => {
    const v = a && typeof a.image === 'string' ? a.image : '';
    return /^data:image\//.test(v) || /^https?:/i.test(v) ? v : null;
  };
  M.actionIcon = (a) => {
    const img = M.actionImage(a);
    return img ? h('img', { src: img, alt: '' }) : K.icon(a && a.type === 'mc' ? 'cube' : 'key');
  };

  // "first line, cut to 40" plus " …" when anything was left out.
  M.commandPreview = function (command) {
    const text = String(command == null ? '' : command);
    const lines = text.split(/\r?\n/);
    const first = lines[0];
    const more = first.length > CMD_SHOWN || lines.length > 1;
    return first.slice(0, CMD_SHOWN) + (more ? ' …' : '');
  };

  M.giftById = (id) => (id == null || id === '' ? null : st.gifts.find((g) => String(g.id) === String(id)) || null);
  M.giftText = function (id) {
    const g = M.giftById(id);
    if (!g) return 'ID ' + (id == null ? '' : id);
    return K.giftName(g) + ' (' + t('{a} เหรียญ', { a: M.fmtNum(g.cost) }) + ')';
  };

  M.eventDesc = function (ev) {
    const ty = typeOf(ev.type);
    const label = ty ? t(ty.label) : String(ev.type || '');
    switch (ev.type) {
      case 'gift': return label + ': ' + M.giftText(ev.condition);
      case 'win_add': case 'win_minus': {
        const n = clampInt(ev.winAmount, 1, WIN_MAX, 1);
        return label + (ev.type === 'win_add' ? ' +' : ' -') + n + ': ' + M.giftText(ev.condition);
      }
      case 'like': case 'like_shared':
        return label + ': ' + t('ทุก') + ' ' + M.fmtNum(clampInt(ev.condition, 1, COUNT_MAX, COUNT_DEFAULT[ev.type]))
          + ' ' + (ev.type === 'like' ? t('ครั้ง') : t('ใจ'));
      case 'chat_cmd': {
        const cd = clampInt(ev.cooldown, 0, COOLDOWN_MAX, 0);
        return label + ': ' + M.str(ev.command, CHAT_MAX) + (cd > 0 ? ' · ' + t('คูลดาวน์') + ' ' + cd + 's' : '');
      }
      default: return label;
    }
  };

  // ── testing an action ──
  M.fireAction = async function (a) {
    if (st.authed) {
      const action = { type: a.type === 'mc' ? 'mc' : 'key', name: String(a.name || ''), command: String(a.command || ''),
        holdMs: clampInt(a.holdMs, 0, KEY_MS_MAX, HOLD_MS), gapMs: clampInt(a.gapMs, 0, KEY_MS_MAX, GAP_MS) };
      return M.run('action.test', { action });
    }
    if (a.type === 'mc') { M.toastErr(t(M.NOT_READY)); return null; }
    // Without the helper the host still presses the keys itself.
    try {
      return await M.hostInvoke('live_send_keys', { keys: String(a.command || '') });
    } catch (e) {
      M.toastErr(t(M.errText(e) || 'ทำรายการไม่สำเร็จ'));
      return null;
    }
  };

  // The 4-second variant leaves time to switch to the game; closing the dialog in any way stops it.
  M.testCountdown = function (a) {
    let left = COUNTDOWN_S;
    let timer = null;
    const big = h('div.tvxl-count-n', String(left));
    const tick = () => {
      left -= 1;
      if (left > 0) { big.textContent = String(left); timer = M.time.set(tick, 1000); return; }
      timer = null;
      d.close(true);
      M.fireAction(a);
    };
    const d = K.dialog({
      title: t('เตรียมทดสอบ'), cls: 'tvxl-countdown', noFocus: true,
      body: [h('p', t('คำสั่ง "{a}" จะทำงานในอีก', { a: M.str(a.name, NAME_MAX) })), big, h('p.tvxl-hint', t('สลับไปที่หน้าต่างเกมได้เลย'))],
      foot: [K.btn({ label: t('ยกเลิก'), kind: 'ghost', onClick: () => d.close() })],
      onClose: () => { if (timer) M.time.clear(timer); timer = null; },
    });
    timer = M.time.set(tick, 1000);
    return d;
  };

  // ── editing ──
  const byId = (list, id) => list.findIndex((x) => x && x.id === id);
  function upsert(listName, item) {
    return M.edit((data) => {
      const list = data[listName];
      const i = byId(list, item.id);
      if (i >= 0) list[i] = item; else list.push(item);
    });
  }
  // Removing an action also drops it from every event's lists and every wheel's slots.
  M.deleteAction = function (id) {
    return M.edit((data) => {
      data.actions = data.actions.filter((a) => !a || a.id !== id);
      for (const ev of data.events) {
        if (!M.isObj(ev)) continue;
        if (Array.isArray(ev.immediateActions)) ev.immediateActions = ev.immediateActions.filter((x) => x !== id);
        if (Array.isArray(ev.randomActions)) ev.randomActions = ev.randomActions.filter((x) => x !== id);
      }
      // The Coin Mission's lists too: an id without its action would only be skipped later.
      const mi = data.mission;
      if (M.isObj(mi)) for (const k of ['successActions', 'failActions']) if (Array.isArray(mi[k])) mi[k] = mi[k].filter((x) => x !== id);
      for (const w of data.spinRoulettes) {
        if (M.isObj(w) && Array.isArray(w.items)) w.items = w.items.filter((it) => !(M.isObj(it) && it.type === 'action' && it.actionId === id));
      }
    });
  };
  const saved = () => { M.sfx('ok'); M.refresh('presets'); };

  // ── the action dialog ──
  M.actionDialog = function (orig) {
    const a = orig ? M.clone(orig) : { id: M.newId(), type: 'key', name: '', command: '', image: '' };
    const form = h('div.tvxl-form');
    const nameIn = h('input.tvxl-input', { type: 'text', maxLength: NAME_MAX, value: M.str(a.name, NAME_MAX) });
    const cmdIn = h('textarea.tvxl-input.tvxl-code', { rows: 4 });
    cmdIn.value = String(a.command || '');
    const msIn = (v, dflt) => {
      const el = h('input.tvxl-input', { type: 'number', min: 0, max: KEY_MS_MAX, step: 1, value: String(clampInt(v, 0, KEY_MS_MAX, dflt)) });
      el.addEventListener('change', () => { el.value = String(clampInt(el.value, 0, KEY_MS_MAX, dflt)); });
      return el;
    };
    const holdIn = msIn(a.holdMs, HOLD_MS);
    const gapIn = msIn(a.gapMs, GAP_MS);
    const imgBox = h('div.tvxl-imgpick');

    const paintImage = () => {
      K.clear(imgBox);
      const src = M.actionImage(a);
      K.append(imgBox,
        src ? h('img.tvxl-imgpick-v', { src, alt: '' }) : h('span.tvxl-imgpick-v.tvxl-imgpick-none', K.icon('upload')),
        K.btn({ label: t('เลือกรูป'), icon: 'upload', small: true, onClick: async () => {
          const url = await K.pickImage(IMAGE_KB);
          if (url) { a.image = url; paintImage(); }
        } }),
        src ? K.btn({ label: t('เอารูปออก'), icon: 'trash', small: true, kind: 'ghost', onClick: () => { a.image = ''; paintImage(); } }) : null);
    };
    const paint = () => {
      K.clear(form);
      const key = a.type !== 'mc';
      cmdIn.placeholder = key ? '{1}{2}' : '/say Hi {username}\ndelay 1000';
      K.append(form,
        K.field(t('ประเภท'), K.seg([
          { value: 'key', label: [K.icon('key'), ' ', t('กดปุ่มในเกม')] },
          { value: 'mc', label: [K.icon('cube'), ' ', t('ServerTap (Minecraft)')] },
        ], key ? 'key' : 'mc', (v) => { a.type = v; paint(); })),
        K.field(t('ชื่อ Action'), nameIn),
        K.field(key ? t('ปุ่มที่จะกด — ใส่ {} ครอบแต่ละปุ่ม เช่น {1}{F1}{ctrl+a}{space}{up}{num5}')
          : t('คำสั่ง Minecraft (บรรทัดละคำสั่ง, ใช้ delay 1000 เพื่อรอ, {username} = ชื่อคนส่ง, {playername} = ชื่อผู้เล่น)'), cmdIn),
        key ? h('div.tvxl-grid2', K.field(t('ค้างปุ่ม (มิลลิวินาที)'), holdIn), K.field(t('เว้นระหว่างปุ่ม (มิลลิวินาที)'), gapIn)) : null,
        K.field(t('รูป (แสดงในวงล้อ, ไม่บังคับ)'), imgBox));
    };
    const save = () => {
      const name = nameIn.value.trim().slice(0, NAME_MAX);
      const command = cmdIn.value.trim();
      if (!name || !command) { M.toastErr(t('กรอกชื่อและคำสั่งให้ครบ')); return; }
      const out = { id: a.id, type: a.type === 'mc' ? 'mc' : 'key', name, command, image: M.actionImage(a) || '' };
      if (out.type === 'key') {
        out.holdMs = clampInt(holdIn.value, 0, KEY_MS_MAX, HOLD_MS);
        out.gapMs = clampInt(gapIn.value, 0, KEY_MS_MAX, GAP_MS);
      }
      if (!upsert('actions', out)) return;
      d.close(true);
      saved();
    };
    paintImage();
    paint();
    const d = K.dialog({
      title: orig ? t('แก้ไข Action') : t('เพิ่ม Action'), wide: true, cls: 'tvxl-actdlg', body: form,
      foot: [K.btn({ label: t('ยกเลิก'), kind: 'ghost', onClick: () => d.close() }), K.btn({ label: t('บันทึก'), kind: 'primary', icon: 'check', onClick: save })],
    });
    return d;
  };

  // ── the event dialog ──
  const firstGiftId = () => (st.gifts.length ? String(K.sortedGifts()[0].id) : '');
  // Defaults a type brings with it when chosen in the dialog.
  M.eventForType = function (ev, type) {
    const was = ev.type;
    ev.type = type;
    if (type === 'like' || type === 'like_shared') ev.condition = COUNT_DEFAULT[type];
    else if (GIFT_TYPES.indexOf(type) >= 0) {
      // A count left over from a like type is not a gift.
      if (GIFT_TYPES.indexOf(was) < 0 || ev.condition == null || ev.condition === '') ev.condition = firstGiftId();
    }
    if (type === 'chat_cmd' && !String(ev.command || '').trim()) ev.command = '!jump';
    return ev;
  };

  M.eventDialog = function (orig) {
    const ev = orig ? M.clone(orig) : { id: M.newId(), type: 'gift', condition: firstGiftId(), immediateActions: [], randomActions: [], winAmount: 1, enabled: true };
    if (!Array.isArray(ev.immediateActions)) ev.immediateActions = [];
    if (!Array.isArray(ev.randomActions)) ev.randomActions = [];
    const form = h('div.tvxl-form');
    const actions = () => (M.activeData() || { actions: [] }).actions.filter((a) => M.isObj(a));
    const numField = (label, value, lo, hi, dflt, set) => {
      const el = h('input.tvxl-input', { type: 'number', min: lo, max: hi, step: 1, value: String(clampInt(value, lo, hi, dflt)) });
      el.addEventListener('input', () => set(el.value));
      el.addEventListener('change', () => { const v = clampInt(el.value, lo, hi, dflt); el.value = String(v); set(v); });
      return K.field(label, el);
    };
    const paint = () => {
      K.clear(form);
      const type = ev.type;
      const parts = [K.field(t('ประเภท Event'), K.select(M.EVENT_TYPES.map((x) => ({ value: x.value, label: t(x.label) })), type,
        (v) => { M.eventForType(ev, v); paint(); }))];
      if (GIFT_TYPES.indexOf(type) >= 0) {
        parts.push(K.field(t('ของขวัญที่เป็นเงื่อนไข'), K.giftPicker({ value: ev.condition === '' ? null : ev.condition, onPick: (g) => { ev.condition = String(g.id); } })));
      }
      if (type === 'like') parts.push(numField(t('ทุกๆ กี่ครั้งที่คนเดียวกดหัวใจ'), ev.condition, 1, COUNT_MAX, 50, (v) => { ev.condition = v; }));
      if (type === 'like_shared') parts.push(numField(t('ทุกๆ กี่หัวใจ (ยอดรวมทั้งไลฟ์)'), ev.condition, 1, COUNT_MAX, 100, (v) => { ev.condition = v; }));
      if (type === 'chat_cmd') {
        const cmd = h('input.tvxl-input', { type: 'text', maxLength: CHAT_MAX, value: M.str(ev.command, CHAT_MAX), placeholder: '!jump' });
        cmd.addEventListener('input', () => { ev.command = cmd.value; });
        parts.push(h('div.tvxl-grid2', K.field(t('คำสั่งที่ผู้ชมพิมพ์'), cmd, t('ขึ้นต้นด้วย ! / # . ตัวพิมพ์เล็ก-ใหญ่ไม่สำคัญ')),
          numField(t('คูลดาวน์ต่อคน (วินาที)'), ev.cooldown, 0, COOLDOWN_MAX, 0, (v) => { ev.cooldown = v; })));
      }
      if (WIN_TYPES.indexOf(type) >= 0) parts.push(numField(t('จำนวนคะแนน'), ev.winAmount, 1, WIN_MAX, 1, (v) => { ev.winAmount = v; }));
      parts.push(K.field(t('⚡ Action ที่ทำทันที (ทั้งหมด)'), K.actionChips(actions(), ev.immediateActions, (sel) => { ev.immediateActions = sel; })));
      parts.push(K.field(t('🎲 Action แบบสุ่ม (สุ่ม 1 อย่าง)'), K.actionChips(actions(), ev.randomActions, (sel) => { ev.randomActions = sel; })));
      K.append(form, parts);
    };
    const save = () => {
      const type = ev.type;
      const known = new Set(actions().map((a) => a.id));
      const out = { id: ev.id, type, immediateActions: ev.immediateActions.filter((x) => known.has(x)), randomActions: ev.randomActions.filter((x) => known.has(x)), enabled: ev.enabled !== false };
      if (GIFT_TYPES.indexOf(type) >= 0) {
        if (ev.condition == null || ev.condition === '') { M.toastErr(t('เลือกของขวัญก่อน')); return; }
        out.condition = String(ev.condition);
      }
      if (type === 'like' || type === 'like_shared') out.condition = clampInt(ev.condition, 1, COUNT_MAX, COUNT_DEFAULT[type]);
      if (type === 'chat_cmd') {
        out.command = String(ev.command || '').trim().slice(0, CHAT_MAX);
        if (!out.command) { M.toastErr(t('ใส่คำสั่งแชทก่อน')); return; }
        out.cooldown = clampInt(ev.cooldown, 0, COOLDOWN_MAX, 0);
      }
      if (WIN_TYPES.indexOf(type) >= 0) out.winAmount = clampInt(ev.winAmount, 1, WIN_MAX, 1);
      else if (!out.immediateActions.length && !out.randomActions.length) { M.toastErr(t('เลือก Action อย่างน้อย 1 อย่าง')); return; }
      if (!upsert('events', out)) return;
      d.close(true);
      saved();
    };
    paint();
    const d = K.dialog({
      title: orig ? t('แก้ไข Event') : t('เพิ่ม Event'), wide: true, cls: 'tvxl-evdlg', body: form,
      foot: [K.btn({ label: t('ยกเลิก'), kind: 'ghost', onClick: () => d.close() }), K.btn({ label: t('บันทึก'), kind: 'primary', icon: 'check', onClick: save })],
    });
    // Gift names in the picker follow the catalogue when it arrives.
    d.paint.gifts = () => { for (const p of form.querySelectorAll('.tvxl-giftpick')) if (p.repaint) p.repaint(); };
    return d;
  };

  // ── the page ──
  function actionRow(a) {
    const key = a.type !== 'mc';
    return h('div.tvxl-ae-row.tvxl-act-row', { data: { id: a.id } },
      h('span.tvxl-ae-ic', M.actionIcon(a)),
      h('div.tvxl-ae-main',
        h('div.tvxl-ae-title', h('b', M.str(a.name, NAME_MAX)), key ? K.chip(t('กดปุ่ม'), 'blue') : K.chip('ServerTap', 'green')),
        h('code.tvxl-ae-cmd', M.commandPreview(a.command))),
      h('div.tvxl-ae-btns',
        K.btn({ icon: 'play', small: true, kind: 'primary', title: t('ทดสอบทันที'), cls: 'tvxl-test-now', onClick: () => M.fireAction(a) }),
        K.btn({ label: '4s', small: true, title: t('ทดสอบแบบนับถอยหลัง 4 วินาที (มีเวลาสลับไปหน้าเกม)'), cls: 'tvxl-test-4s', onClick: () => M.testCountdown(a) }),
        K.btn({ icon: 'edit', small: true, title: t('แก้ไข'), cls: 'tvxl-edit', onClick: () => M.actionDialog(a) }),
        K.btn({ icon: 'trash', small: true, kind: 'danger', title: t('ลบ'), cls: 'tvxl-del', onClick: async () => {
          if (await K.confirm(t('ลบ "{a}"?', { a: M.str(a.name, NAME_MAX) }), t('ลบ'), true, t('ลบ Action'))) {
            if (M.deleteAction(a.id)) M.refresh('presets');
          }
        } })));
  }

  const EVENT_ICON = (type) => (typeOf(type) ? typeOf(type).icon : 'bolt');
  function eventRow(ev, actions) {
    const name = (id) => { const a = actions.find((x) => x.id === id); return a ? M.str(a.name, NAME_MAX) : null; };
    const chips = [];
    for (const id of Array.isArray(ev.immediateActions) ? ev.immediateActions : []) { const n = name(id); if (n != null) chips.push(K.chip('⚡ ' + n)); }
    for (const id of Array.isArray(ev.randomActions) ? ev.randomActions : []) { const n = name(id); if (n != null) chips.push(K.chip('🎲 ' + n, 'purple')); }
    const row = h('div.tvxl-ae-row.tvxl-ev-row', { class: ev.enabled === false ? 'off' : null, data: { id: ev.id } },
      h('span.tvxl-ae-ic', K.icon(EVENT_ICON(ev.type))),
      h('div.tvxl-ae-main', h('div.tvxl-ae-desc', M.eventDesc(ev)), chips.length ? h('div.tvxl-chips', chips) : null));
    const sw = K.sw(ev.enabled !== false, (on) => {
      M.edit((data) => { const e = data.events.find((x) => x && x.id === ev.id); if (e) e.enabled = on; });
      ev.enabled = on;
      row.classList.toggle('off', !on);
    });
    sw.title = t('เปิด/ปิด');
    row.appendChild(h('div.tvxl-ae-btns', sw,
      K.btn({ icon: 'edit', small: true, title: t('แก้ไข'), cls: 'tvxl-edit', onClick: () => M.eventDialog(ev) }),
      K.btn({ icon: 'trash', small: true, kind: 'danger', title: t('ลบ'), cls: 'tvxl-del', onClick: async () => {
        if (await K.confirm(t('ลบ Event นี้?'), t('ลบ'), true, t('ลบ Event'))) {
          if (M.edit((data) => { data.events = data.events.filter((x) => !x || x.id !== ev.id); })) M.refresh('presets');
        }
      } })));
    return row;
  }

  function build(wrap, page) {
    wrap.appendChild(K.pageHead('ACTION & EVENT', 'Action & Event', t('ตั้งให้ของขวัญ / หัวใจ / ติดตาม / แชท สั่งกดปุ่มในเกม หรือคำสั่ง Minecraft (ServerTap)')));
    const bar = M.presetBar();
    page.paint.presetbar = bar.repaint;
    wrap.appendChild(bar);
    const data = M.activeData();
    if (!data) { wrap.appendChild(K.empty('layers', t('ยังไม่มี Preset — กด "ใหม่" เพื่อสร้าง'))); return; }
    const actions = data.actions.filter((a) => M.isObj(a));
    const actList = h('div.tvxl-ae-list.tvxl-act-list', actions.length ? actions.map(actionRow) : h('p.tvxl-muted.tvxl-ae-none', t('ยังไม่มี Action')));
    const evList = h('div.tvxl-ae-list.tvxl-ev-list');
    const paintEvents = () => {
      K.clear(evList);
      const cur = M.activeData();
      const evs = cur ? cur.events.filter((e) => M.isObj(e)) : [];
      const acts = cur ? cur.actions.filter((a) => M.isObj(a)) : [];
      if (!evs.length) evList.appendChild(h('p.tvxl-muted.tvxl-ae-none', t('ยังไม่มี Event')));
      for (const ev of evs) evList.appendChild(eventRow(ev, acts));
    };
    paintEvents();
    page.paint.gifts = paintEvents;
    wrap.appendChild(h('div.tvxl-ae-grid',
      K.card({ icon: 'bolt', title: 'Actions', desc: t('สิ่งที่จะเกิดขึ้น: กดปุ่มในเกม หรือคำสั่ง Minecraft'), cls: 'tvxl-act-card',
        right: K.btn({ label: t('เพิ่ม Action'), icon: 'plus', small: true, kind: 'primary', cls: 'tvxl-add', onClick: () => M.actionDialog(null) }) }, actList),
      K.card({ icon: 'gift', title: 'Events', desc: t('เงื่อนไขจากไลฟ์ ที่จะสั่ง Action'), cls: 'tvxl-ev-card', news: 'gift:window',
        right: K.btn({ label: t('เพิ่ม Event'), icon: 'plus', small: true, kind: 'primary', cls: 'tvxl-add', onClick: () => M.eventDialog(null) }) }, evList)));
  }

  M.pages.actions = { build };
})(window.TVXLive._);
