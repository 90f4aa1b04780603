'use strict';
// Live module: Spin Roulette wheels of the active preset — the wheel list (shown in the spin
// overlay's settings) and the wheel editor. The editor works on copies of a wheel's triggers and
// items; only "save" writes them back through a preset edit.
(function (M) {
  const st = M.st;
  const K = M.kit;
  const h = K.h;
  const t = (s, v) => M.t(s, v);
  const clampInt = M.clampInt;

  const NAME_MAX = 40;
  const CHAT_MAX = 40;
  const COOLDOWN_MAX = 3600;
  const WIN_LIMIT = 1000000;
  const COUNT_MAX = { like: 1000000, like_shared: 10000000 };
  const PREFIXES = ['!', '/', '#', '.'];

  M.WHEEL_TRIGGERS = [
    { value: 'gift', label: 'ของขวัญ', icon: 'gift' },
    { value: 'like', label: 'เคาะหัวใจ (นับต่อคน)', icon: 'heart' },
    { value: 'like_shared', label: 'เคาะหัวใจ (รวมทั้งไลฟ์)', icon: 'heart' },
    { value: 'follow', label: 'กดติดตาม', icon: 'userplus' },
    { value: 'share', label: 'แชร์ไลฟ์', icon: 'share' },
    { value: 'chat_cmd', label: 'คำสั่งในแชท', icon: 'chat' },
  ];
  M.WIN_QUICK = [1, 2, 3, 5, 10, -1, -2, -3, -5, -10];
  const LINE_KINDS = ['like', 'like_shared', 'follow', 'share', 'chat_cmd'];
  const SENTENCES = {
    like: 'คนเดียวเคาะหัวใจครบ {n} ครั้ง',
    like_shared: 'ทุกคนเคาะหัวใจรวมกันทุก {n} ครั้ง',
    follow: 'มีคนกดติดตาม',
    share: 'มีคนแชร์ไลฟ์',
    chat_cmd: 'มีคนพิมพ์ {c} ในแชท',
  };
  const kindOf = (type) => M.WHEEL_TRIGGERS.find((x) => x.value === type) || null;
  const isOn = (tr) => tr.enabled !== false;
  const signed = (v) => (v > 0 ? '+' + v : String(v));

  // Only commands with one of these prefixes are read from the chat.
  M.wheelCommand = function (text) {
    const c = String(text == null ? '' : text).trim().slice(0, CHAT_MAX);
    if (!c) return '!spin';
    return PREFIXES.indexOf(c[0]) >= 0 ? c : ('!' + c).slice(0, CHAT_MAX);
  };
  M.winValue = (v) => {
    const n = clampInt(v, -WIN_LIMIT, WIN_LIMIT, 0);
    return n === 0 ? null : n;
  };
  M.wheelStatus = function (anyOn, slots) {
    if (!anyOn) return { warn: true, text: t('ยังไม่ได้เปิดว่าให้หมุนเมื่อไหร่') };
    if (!slots) return { warn: true, text: t('ยังไม่มีช่องในวงล้อ') };
    return { warn: false, text: t('{n} ช่อง · โอกาสออกช่องละ {p}%', { n: slots, p: Math.round(1000 / slots) / 10 }) };
  };

  M.triggerLabel = function (tr) {
    switch (tr.type) {
      case 'gift': return K.giftLabel(M.giftById(tr.giftId), tr.giftId);
      case 'like': return t('เคาะหัวใจครบ {n} ครั้ง (ต่อคน)', { n: M.fmtNum(clampInt(tr.count, 1, COUNT_MAX.like, 50)) });
      case 'like_shared': return t('ทุก {n} หัวใจ (รวมทั้งไลฟ์)', { n: M.fmtNum(clampInt(tr.count, 1, COUNT_MAX.like_shared, 100)) });
      case 'chat_cmd': return t('แชท {c}', { c: M.str(tr.command, CHAT_MAX) });
      default: { const k = kindOf(tr.type); return k ? t(k.label) : String(tr.type || ''); }
    }
  };

  // ── the editor's model: pure, so the save rules can be checked on their own ──
  M.wheelDraft = function (wheel) {
    const triggers = (Array.isArray(wheel.triggers) ? wheel.triggers : []).filter(M.isObj).map((x) => M.clone(x));
    const gifts = triggers.filter((x) => x.type === 'gift');
    const lines = [];
    for (const kind of LINE_KINDS) {
      const have = triggers.filter((x) => x.type === kind);
      if (have.length) { lines.push(...have); continue; }
      const fresh = { id: M.newId(), type: kind, enabled: false, fresh: true };
      if (kind === 'like') fresh.count = 50;
      if (kind === 'like_shared') fresh.count = 1000;
      if (kind === 'chat_cmd') { fresh.command = '!spin'; fresh.cooldown = 0; }
      lines.push(fresh);
    }
    const items = (Array.isArray(wheel.items) ? wheel.items : []).filter(M.isObj);
    const chosen = [];
    for (const it of items) if (it.type === 'action' && it.actionId != null && chosen.indexOf(it.actionId) < 0) chosen.push(it.actionId);
    const wins = items.filter((it) => it.type === 'win' && M.winValue(it.value) != null).map((it) => ({ id: it.id, value: M.winValue(it.value) }));
    return { name: M.str(wheel.name, NAME_MAX), gifts, lines, chosen, wins, itemIds: items };
  };
  M.draftAnyOn = (dr) => dr.gifts.some(isOn) || dr.lines.some(isOn);
  // Slots as the wheel will hold them: chosen actions that still exist, then the WIN values.
  M.draftSlots = (dr, actions) => actions.filter((a) => dr.chosen.indexOf(a.id) >= 0).length + dr.wins.length;

  M.wheelFromDraft = function (wheel, dr, actions) {
    const known = new Set(actions.map((a) => a.id));
    const clean = (tr) => {
      const out = Object.assign({}, tr);
      delete out.fresh;
      if (out.type === 'like' || out.type === 'like_shared') out.count = clampInt(out.count, 1, COUNT_MAX[out.type], 1);
      if (out.type === 'chat_cmd') { out.command = M.wheelCommand(out.command); out.cooldown = clampInt(out.cooldown, 0, COOLDOWN_MAX, 0); }
      return out;
    };
    const triggers = dr.gifts.map(clean).concat(dr.lines.filter((x) => isOn(x) || !x.fresh).map(clean));
    const oldItem = (aid) => dr.itemIds.find((it) => it.type === 'action' && it.actionId === aid);
    const items = dr.chosen.filter((aid) => known.has(aid))
      .map((aid) => ({ id: oldItem(aid) ? oldItem(aid).id : M.newId(), type: 'action', actionId: aid }))
      .concat(dr.wins.map((w) => ({ id: w.id || M.newId(), type: 'win', value: w.value })));
    const name = dr.name.trim() ? dr.name.trim().slice(0, NAME_MAX) : M.str(wheel.name, NAME_MAX);
    return { name, triggers, items };
  };

  // Keeps the keyboard focus on the control at the same place after a column is redrawn.
  const FOCUSABLE = 'button, input';
  function keepFocus(col, draw) {
    const all = Array.from(col.querySelectorAll(FOCUSABLE));
    const at = all.indexOf(document.activeElement);
    draw();
    if (at < 0) return;
    const next = col.querySelectorAll(FOCUSABLE)[at];
    if (!next) return;
    next.focus();
    if (next.type === 'text') next.setSelectionRange(next.value.length, next.value.length);
  }

  // ── the editor ──
  M.wheelEditor = function (wheelId, onSaved) {
    const data = M.activeData();
    const wheel = data && data.spinRoulettes.find((w) => M.isObj(w) && w.id === wheelId);
    if (!wheel) return null;
    const dr = M.wheelDraft(wheel);
    const actions = () => ((M.activeData() || { actions: [] }).actions || []).filter(M.isObj);
    const nameIn = h('input.tvxl-input', { type: 'text', maxLength: NAME_MAX, value: dr.name });
    nameIn.addEventListener('input', () => { dr.name = nameIn.value; });
    const left = h('div.tvxl-we-col.tvxl-we-when');
    const right = h('div.tvxl-we-col.tvxl-we-what');
    const status = h('div.tvxl-we-status');
    const other = h('input.tvxl-input.tvxl-we-other', { type: 'number', step: 1, min: -WIN_LIMIT, max: WIN_LIMIT, placeholder: t('เลขอื่น') });

    const paintStatus = () => {
      const s = M.wheelStatus(M.draftAnyOn(dr), M.draftSlots(dr, actions()));
      status.textContent = s.text;
      status.classList.toggle('warn', s.warn);
    };
    const repaint = () => { keepFocus(left, paintLeft); keepFocus(right, paintRight); paintStatus(); };

    const pickGift = () => K.giftWindow({
      title: t('ของขวัญที่ทำให้หมุน'),
      onPick: (g) => {
        const id = String(g.id);
        if (!dr.gifts.some((x) => String(x.giftId) === id)) dr.gifts.push({ id: M.newId(), type: 'gift', giftId: id });
        for (const x of dr.gifts) x.enabled = true;
        repaint();
      },
    });

    // A line: clicking its words flips the switch; its fields and buttons do their own work.
    const line = (iconName, on, words, onFlip, extra) => {
      const sw = K.sw(on, onFlip);
      const el = h('div.tvxl-we-line', { class: on ? 'on' : null }, h('span.tvxl-we-ic', K.icon(iconName)), h('div.tvxl-we-words', words, extra || null), sw);
      el.addEventListener('click', (e) => {
        if (e.target.closest('button, input, select, a')) return;
        sw.click();
      });
      el.sw = sw;
      return el;
    };
    const sentence = (text, name, control) => {
      const parts = t(text).split('{' + name + '}');
      return h('span.tvxl-we-sentence', parts.map((p, i) => [p, i < parts.length - 1 ? control : null]));
    };

    function paintLeft() {
      K.clear(left);
      left.appendChild(h('h4', t('หมุนเมื่อ')));
      // Gifts: one line for all gift triggers.
      const giftOn = dr.gifts.some(isOn);
      const chips = h('div.tvxl-chips', dr.gifts.map((g) => h('span.tvxl-chip.tvxl-we-gift', { class: isOn(g) ? null : 'off' },
        M.triggerLabel(g),
        h('button', { type: 'button', title: t('เอาออก'), onClick: () => { dr.gifts = dr.gifts.filter((x) => x !== g); repaint(); } }, K.icon('x')))));
      const add = K.btn({ label: dr.gifts.length ? t('เพิ่มของขวัญ') : t('เลือกของขวัญ'), icon: 'gift', small: true, cls: 'tvxl-we-addgift', onClick: pickGift });
      left.appendChild(line('gift', giftOn, h('span.tvxl-we-sentence', t('ได้รับของขวัญ')), (on) => {
        if (on && !dr.gifts.length) { repaint(); pickGift(); return; }
        for (const g of dr.gifts) g.enabled = on;
        repaint();
      }, h('div.tvxl-we-gifts', chips, add)));
      // One line per trigger of the other kinds.
      for (const tr of dr.lines) {
        const kind = kindOf(tr.type);
        let words;
        let extra = null;
        let el = null;
        // Typing into a switched-off line switches it on. Redrawing under the typist's hands is
        // avoided (a changed field is fixed up in place too): a redraw on blur would swallow the
        // click that caused it.
        const switchOn = () => {
          if (isOn(tr)) return;
          tr.enabled = true;
          if (tr.type === 'chat_cmd') { keepFocus(left, paintLeft); paintStatus(); return; } // brings the cooldown line
          el.classList.add('on');
          el.sw.set(true);
          paintStatus();
        };
        if (tr.type === 'like' || tr.type === 'like_shared') {
          const max = COUNT_MAX[tr.type];
          const inp = h('input.tvxl-input.tvxl-we-num', { type: 'number', min: 1, max, step: 1, value: String(clampInt(tr.count, 1, max, 1)) });
          inp.addEventListener('input', () => { tr.count = inp.value; switchOn(); });
          inp.addEventListener('change', () => { tr.count = clampInt(inp.value, 1, max, 1); inp.value = String(tr.count); });
          words = sentence(SENTENCES[tr.type], 'n', inp);
        } else if (tr.type === 'chat_cmd') {
          const inp = h('input.tvxl-input.tvxl-we-cmd', { type: 'text', maxLength: CHAT_MAX, value: M.str(tr.command, CHAT_MAX) });
          inp.addEventListener('input', () => { tr.command = inp.value; switchOn(); });
          inp.addEventListener('change', () => { tr.command = inp.value.trim().slice(0, CHAT_MAX); inp.value = tr.command; });
          words = sentence(SENTENCES.chat_cmd, 'c', inp);
          if (isOn(tr)) {
            const cd = h('input.tvxl-input.tvxl-we-num', { type: 'number', min: 0, max: COOLDOWN_MAX, step: 1, value: String(clampInt(tr.cooldown, 0, COOLDOWN_MAX, 0)) });
            cd.addEventListener('input', () => { tr.cooldown = cd.value; });
            cd.addEventListener('change', () => { tr.cooldown = clampInt(cd.value, 0, COOLDOWN_MAX, 0); cd.value = String(tr.cooldown); });
            extra = h('div.tvxl-we-sub', sentence('คนเดิมพิมพ์ซ้ำได้ทุก {n} วินาที', 'n', cd));
          }
        } else {
          words = h('span.tvxl-we-sentence', t(SENTENCES[tr.type]));
        }
        el = line(kind ? kind.icon : 'bolt', isOn(tr), words, (on) => { tr.enabled = on; repaint(); }, extra);
        el.dataset.kind = tr.type;
        left.appendChild(el);
      }
    }

    function addOther() {
      const v = M.winValue(other.value === '' ? NaN : other.value);
      other.value = '';
      if (v == null) return false;
      dr.wins.push({ id: M.newId(), value: v });
      return true;
    }
    other.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      if (addOther()) repaint();
    });

    function paintRight() {
      K.clear(right);
      right.appendChild(h('h4', t('สุ่มได้อะไร')));
      const acts = actions();
      // Actions from the Action & Event page.
      const chipBox = acts.length ? h('div.tvxl-chips', acts.map((a) => h('button.tvxl-achip', {
        type: 'button', class: dr.chosen.indexOf(a.id) >= 0 ? 'on' : null,
        onClick: () => {
          const i = dr.chosen.indexOf(a.id);
          if (i >= 0) dr.chosen.splice(i, 1); else dr.chosen.push(a.id);
          M.sfx('click');
          repaint();
        },
      }, M.actionIcon(a), h('span', M.str(a.name, 60)))))
        : h('p.tvxl-hint', t('ยังไม่มี Action — สร้างได้ที่หน้า Action & Event'));
      right.appendChild(h('div.tvxl-we-part', h('div.tvxl-we-ph', h('b', 'Action'), h('small.tvxl-hint', t('ดึงจากหน้า Action & Event'))), chipBox));
      // WIN points: quick values, and any other number.
      const quick = h('div.tvxl-chips', M.WIN_QUICK.map((v) => h('button.tvxl-wchip', {
        type: 'button', class: [v > 0 ? 'plus' : 'minus', dr.wins.some((w) => w.value === v) ? 'on' : ''].join(' '),
        onClick: () => {
          if (dr.wins.some((w) => w.value === v)) dr.wins = dr.wins.filter((w) => w.value !== v);
          else dr.wins.push({ id: M.newId(), value: v });
          M.sfx('click');
          repaint();
        },
      }, signed(v))));
      const addBtn = K.btn({ label: t('เพิ่ม'), icon: 'plus', small: true, cls: 'tvxl-we-addwin', onClick: () => { if (addOther()) repaint(); else other.focus(); } });
      right.appendChild(h('div.tvxl-we-part', h('div.tvxl-we-ph', h('b', t('คะแนน Win'))), quick, h('div.tvxl-row.tvxl-we-otherrow', other, addBtn)));
      // The slots, as the wheel will hold them.
      const tags = [];
      for (const a of acts) {
        if (dr.chosen.indexOf(a.id) < 0) continue;
        tags.push(h('span.tvxl-tag.tvxl-slot', M.str(a.name, 60), h('button', { type: 'button', title: t('เอาออก'),
          onClick: () => { dr.chosen = dr.chosen.filter((x) => x !== a.id); repaint(); } }, K.icon('x'))));
      }
      for (const w of dr.wins) {
        tags.push(h('span.tvxl-tag.tvxl-slot', { class: w.value > 0 ? 'plus' : 'minus' }, signed(w.value) + ' Win', h('button', { type: 'button', title: t('เอาออก'),
          onClick: () => { dr.wins = dr.wins.filter((x) => x !== w); repaint(); } }, K.icon('x'))));
      }
      right.appendChild(h('div.tvxl-we-part', h('div.tvxl-we-ph', h('b', t('ช่องในวงล้อ'))),
        tags.length ? h('div.tvxl-tags.tvxl-slots', tags) : h('p.tvxl-hint.tvxl-we-noslot', t('ยังว่างอยู่ — กดเลือก Action หรือคะแนนด้านบน'))));
    }

    const save = () => {
      addOther();
      const out = M.wheelFromDraft(wheel, dr, actions());
      const ok = M.edit((d) => {
        const w = d.spinRoulettes.find((x) => M.isObj(x) && x.id === wheelId);
        if (w) Object.assign(w, out);
      });
      if (!ok) return;
      M.sfx('ok');
      dlg.close(true);
      if (onSaved) onSaved();
    };

    paintLeft();
    paintRight();
    paintStatus();
    const dlg = K.dialog({
      title: t('แก้ไขวงล้อ'), wide: true, cls: 'tvxl-wheeled',
      body: [K.field(t('ชื่อวงล้อ'), nameIn), h('div.tvxl-we-cols', left, right)],
      foot: [status, K.btn({ label: t('ยกเลิก'), kind: 'ghost', onClick: () => dlg.close() }), K.btn({ label: t('บันทึก'), kind: 'primary', icon: 'check', cls: 'tvxl-we-save', onClick: save })],
    });
    dlg.paint.gifts = () => keepFocus(left, paintLeft);
    return dlg;
  };

  // ── the wheel list ──
  // An element with .repaint(); whoever shows it repaints it on "presets" and "gifts".
  M.wheelList = function () {
    const el = h('div.tvxl-wheels');
    const repaint = () => {
      K.clear(el);
      const data = M.activeData();
      if (!data) { el.appendChild(h('p.tvxl-muted', t('ยังไม่มี Preset — สร้างที่หน้า Action & Event'))); return; }
      const wheels = data.spinRoulettes.filter(M.isObj);
      el.appendChild(h('div.tvxl-wl-head', h('b', t('วงล้อ')), h('span.tvxl-grow'),
        K.btn({ label: t('สร้างวงล้อ'), icon: 'plus', small: true, kind: 'primary', cls: 'tvxl-wl-new', onClick: create })));
      if (!wheels.length) { el.appendChild(h('p.tvxl-muted.tvxl-wl-none', t('ยังไม่มีวงล้อ'))); return; }
      const acts = data.actions.filter(M.isObj);
      for (const w of wheels) el.appendChild(entry(w, acts));
    };
    const entry = (w, acts) => {
      const triggers = (Array.isArray(w.triggers) ? w.triggers : []).filter((x) => M.isObj(x) && isOn(x));
      const items = (Array.isArray(w.items) ? w.items : []).filter(M.isObj);
      const itemChips = [];
      for (const it of items) {
        if (it.type === 'win' && M.winValue(it.value) != null) {
          const v = M.winValue(it.value);
          itemChips.push(K.chip(signed(v) + ' Win', v > 0 ? 'green' : 'red'));
        } else if (it.type === 'action') {
          const a = acts.find((x) => x.id === it.actionId);
          if (a) itemChips.push(K.chip(M.str(a.name, 60)));
        }
      }
      return h('div.tvxl-wl-entry', { data: { id: w.id } },
        h('div.tvxl-row', h('span.tvxl-tile', K.icon('wheel')), h('b.tvxl-wl-name', M.str(w.name, NAME_MAX)), h('span.tvxl-grow'),
          K.btn({ label: t('ทดสอบ'), icon: 'play', small: true, cls: 'tvxl-wl-test', disabled: !items.length, onClick: () => M.run('spin.test', { spinId: w.id }) }),
          K.btn({ icon: 'edit', small: true, title: t('แก้ไข'), cls: 'tvxl-wl-edit', onClick: () => M.wheelEditor(w.id, changed) }),
          K.btn({ icon: 'trash', small: true, kind: 'danger', title: t('ลบ'), cls: 'tvxl-wl-del', onClick: async () => {
            if (!(await K.confirm(t('ลบวงล้อ "{a}"?', { a: M.str(w.name, NAME_MAX) }), t('ลบ'), true, t('ลบวงล้อ')))) return;
            if (M.edit((d) => { d.spinRoulettes = d.spinRoulettes.filter((x) => !(M.isObj(x) && x.id === w.id)); })) changed();
          } })),
        h('div.tvxl-wl-line', h('span.tvxl-label', t('หมุนเมื่อ')), triggers.length
          ? h('div.tvxl-chips', triggers.map((tr) => K.chip(M.triggerLabel(tr), tr.type === 'gift' ? 'gold' : 'blue')))
          : h('span.tvxl-error', t('ยังไม่ได้ตั้ง — กดแก้ไขเพื่อเลือก'))),
        h('div.tvxl-wl-line', h('span.tvxl-label', t('ในวงล้อ')), itemChips.length
          ? h('div.tvxl-chips', itemChips)
          : h('span.tvxl-error', t('ยังไม่ได้ใส่ Action หรือคะแนน Win'))));
    };
    const changed = () => { repaint(); M.refresh('presets'); };
    const create = async () => {
      const data = M.activeData();
      if (!data) return;
      const name = await K.prompt(t('สร้างวงล้อ'), t('ชื่อวงล้อ'), t('วงล้อ') + ' ' + (data.spinRoulettes.length + 1));
      if (!name) return;
      const w = { id: M.newId(), name: name.slice(0, NAME_MAX), items: [], triggers: [] };
      if (!M.edit((d) => { d.spinRoulettes.push(w); })) return;
      changed();
      M.wheelEditor(w.id, changed);
    };
    el.repaint = repaint;
    repaint();
    return el;
  };

  // The wheel list in a dialog of its own, for callers without a settings dialog to host it.
  M.openWheels = function () {
    const list = M.wheelList();
    const d = K.dialog({ title: 'Spin Roulette', wide: true, cls: 'tvxl-wheels-dlg', body: list, noFocus: true });
    d.paint.presets = list.repaint;
    d.paint.gifts = list.repaint;
    return d;
  };
})(window.TVXLive._);
