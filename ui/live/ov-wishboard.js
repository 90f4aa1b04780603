'use strict';
// Live module: settings of the Wish Board overlay (the streamer's rows of wished-for gifts with
// their texts) and of the Spin Roulette overlay (the wheel list of spin.js).
(function (M) {
  const K = M.kit;
  const h = K.h;
  const O = M.ov;
  const t = (s, v) => M.t(s, v);
  const S = M.ovSettings;

  M.WB_MAX = 50;
  M.WB_TEXT_MAX = 40;
  M.WB_KINDS = [
    { id: 'help', label: 'ช่วย', color: '#22c55e' },
    { id: 'troll', label: 'แกล้ง', color: '#ef4444' },
    { id: 'other', label: 'ทั่วไป', color: '#64748b' },
  ];
  const kindOf = (k) => M.WB_KINDS.find((x) => x.id === k) || M.WB_KINDS[2];
  M.wbColor = (row) => (/^#[0-9a-f]{6}$/i.test(row.color || '') ? row.color : kindOf(row.kind).color);
  // Rows the overlay shows: not hidden and with some text.
  M.wbShown = (items) => items.filter((r) => M.isObj(r) && !r.hidden && String(r.text || '').trim() !== '').length;
  // The same arrow twice removes it; the other arrow replaces it.
  M.wbArrow = function (text, arrow) {
    const s = String(text || '');
    const m = /^([↑↓])\s*/.exec(s);
    const rest = m ? s.slice(m[0].length) : s;
    if (m && m[1] === arrow) return rest;
    return (arrow + ' ' + rest).slice(0, M.WB_TEXT_MAX);
  };
  // Display numbers: a whole number in range, anything else the default.
  M.wbInt = function (v, lo, hi, def) {
    const n = typeof v === 'number' ? v : (String(v).trim() === '' ? NaN : Number(v));
    if (!Number.isInteger(n)) return def;
    return Math.min(hi, Math.max(lo, n));
  };

  S.wishBoard = function (el, ctx) {
    const wb = M.activeData().wishBoard;
    const items = wb.items;
    const syncNow = (change) => { M.ovEdit((d) => change(d.wishBoard)); ctx.redraw(); };
    const rowEdit = (i, change) => syncNow((w) => { if (M.isObj(w.items[i])) change(w.items[i]); });
    const move = (i, by) => syncNow((w) => { const [r] = w.items.splice(i, 1); w.items.splice(i + by, 0, r); });

    el.append(h('p.tvxl-hint', t('ตั้งของขวัญและข้อความเองได้ทั้งหมด — Overlay จะแสดงทีละชุดแล้วเลื่อนวนไปเรื่อยๆ ใช้ใน TikTok LIVE Studio (ลิงก์) หรือ OBS ได้เลย')));
    const add = K.btn({ label: t('เพิ่มของขวัญ'), icon: 'plus', small: true, kind: 'primary', cls: 'tvxl-wb-add', disabled: items.length >= M.WB_MAX, onClick: () => {
      K.giftWindow({ onPick: (g) => {
        const cur = M.activeData().wishBoard.items;
        if (cur.length >= M.WB_MAX) return;
        M.ovEdit((d) => { d.wishBoard.items.push({ id: M.newId(), gift: String(g.id), text: '', kind: 'other', color: '', hidden: false }); });
        ctx.focusRow = cur.length - 1; // the redraw puts the cursor in the new row's text
        ctx.redraw();
      } });
    } });
    const count = h('span.tvxl-muted.tvxl-wb-count');
    // Typing does not redraw the dialog: the count follows the text itself.
    const paintCount = () => {
      const cur = M.activeData() ? M.activeData().wishBoard.items : items;
      count.textContent = t('แสดง {n} จาก {t} แถว', { n: M.wbShown(cur), t: cur.length });
    };
    paintCount();
    el.append(h('div.tvxl-row.tvxl-wb-head', h('h4.tvxl-ov-sec-t.tvxl-grow', t('รายการบน Overlay')), count, add));

    const list = h('div.tvxl-wb-list');
    if (!items.length) list.appendChild(h('p.tvxl-hint', t('ยังไม่มีรายการ — กด "เพิ่มของขวัญ" แล้วพิมพ์ข้อความที่อยากให้ผู้ชมเห็น')));
    items.forEach((row, i) => {
      if (!M.isObj(row)) return;
      const sw = h('span.tvxl-wb-sw', { style: { background: M.wbColor(row) } });
      const text = h('input.tvxl-input.tvxl-wb-text', { type: 'text', maxLength: M.WB_TEXT_MAX, value: M.str(row.text, M.WB_TEXT_MAX), placeholder: t('ข้อความ เช่น ↑ เพิ่มศัตรู x10') });
      // Typing is a quiet edit (saved, `config` after 150 ms); the overlay sync waits for the blur.
      text.addEventListener('input', () => { const v = text.value.slice(0, M.WB_TEXT_MAX); M.edit((d) => { if (M.isObj(d.wishBoard.items[i])) d.wishBoard.items[i].text = v; }); paintCount(); });
      text.addEventListener('change', () => M.overlaySync());
      const arrow = (a) => K.btn({ label: a, small: true, kind: 'ghost', cls: 'tvxl-wb-arrow', onClick: () => rowEdit(i, (r) => { r.text = M.wbArrow(r.text, a); }) });
      const own = O.color(M.wbColor(row), (v) => rowEdit(i, (r) => { r.color = v; }),
        (v) => { sw.style.background = v; M.edit((d) => { if (M.isObj(d.wishBoard.items[i])) d.wishBoard.items[i].color = v; }); });
      own.title = t('เลือกสีแถบเอง');
      list.appendChild(h('div.tvxl-wb-row', { class: row.hidden ? 'off' : null, data: { i } },
        h('div.tvxl-row', sw, h('b.tvxl-wb-n', String(i + 1)),
          K.giftPicker({ value: row.gift, onPick: (g) => rowEdit(i, (r) => { r.gift = String(g.id); }) }),
          h('span.tvxl-grow'),
          K.btn({ icon: 'up', small: true, kind: 'ghost', disabled: i === 0, cls: 'tvxl-wb-up', onClick: () => move(i, -1) }),
          K.btn({ icon: 'down', small: true, kind: 'ghost', disabled: i === items.length - 1, cls: 'tvxl-wb-down', onClick: () => move(i, 1) }),
          K.btn({ icon: row.hidden ? 'eyeoff' : 'eye', small: true, kind: 'ghost', cls: 'tvxl-wb-hide',
            title: row.hidden ? t('แสดงแถวนี้ใน Overlay') : t('ซ่อนแถวนี้จาก Overlay'), onClick: () => rowEdit(i, (r) => { r.hidden = !r.hidden; }) }),
          K.btn({ icon: 'trash', small: true, kind: 'ghost', cls: 'tvxl-wb-del', title: t('ลบแถวนี้'), onClick: () => syncNow((w) => { w.items.splice(i, 1); }) })),
        h('div.tvxl-row', arrow('↑'), arrow('↓'), text),
        h('div.tvxl-row',
          K.seg(M.WB_KINDS.map((k) => ({ value: k.id, label: t(k.label) })), kindOf(row.kind).id, (v) => rowEdit(i, (r) => { r.kind = v; })),
          own,
          row.color ? K.btn({ label: t('สีตามประเภท'), small: true, kind: 'ghost', onClick: () => rowEdit(i, (r) => { r.color = ''; }) }) : null)));
      if (i === ctx.focusRow) { ctx.focusRow = -1; requestAnimationFrame(() => text.focus()); }
    });
    el.append(list);

    const num = (label, key, lo, hi, def, unit) => {
      const inp = K.input({ type: 'number', value: wb[key], min: lo, max: hi });
      inp.classList.add('tvxl-num');
      inp.addEventListener('change', () => {
        const v = M.wbInt(inp.value, lo, hi, def);
        inp.value = String(v);
        M.ovEdit((d) => { d.wishBoard[key] = v; });
      });
      return K.field(label, unit ? h('div.tvxl-row', inp, h('span', unit)) : inp);
    };
    const dimmed = (field, on) => { field.classList.toggle('tvxl-dim', !on); return field; };
    const clear = dimmed(num(t('ความโปร่งใสพื้นหลัง'), 'clear', 0, 90, 30, '%'), wb.bg !== false);
    const barClear = dimmed(num(t('ความโปร่งใสแถบสี'), 'barClear', 0, 90, 20, '%'), wb.bar !== false);
    el.append(O.section(t('การแสดงผล'),
      h('div.tvxl-ov-grid2', num(t('แสดงทีละ (แถว)'), 'rows', 1, 30, 6), num(t('เลื่อนทุก (วินาที)'), 'secs', 2, 120, 5)),
      K.field(t('จัดชิด'), K.seg([{ value: 'left', label: t('ซ้าย') }, { value: 'center', label: t('กลาง') }, { value: 'right', label: t('ขวา') }], wb.align,
        (v) => M.ovEdit((d) => { d.wishBoard.align = v; }))),
      O.switchRow(t('พื้นหลังเข้ม'), wb.bg !== false, (on) => { dimmed(clear, on); M.ovEdit((d) => { d.wishBoard.bg = on; }); }), clear,
      O.switchRow(t('แถบสี'), wb.bar !== false, (on) => { dimmed(barClear, on); M.ovEdit((d) => { d.wishBoard.bar = on; }); }), barClear,
      h('p.tvxl-hint', t('รูปของขวัญและตัวหนังสือไม่โปร่งใสตาม — ปรับได้เฉพาะพื้นหลังกับแถบสี'))));
    ctx.paint.gifts = () => { if (!O.typingIn(el)) ctx.redraw(); };
  };

  // Spin Roulette: its settings are the wheel list, whose entries open the wheel editor.
  S.spin = function (el, ctx) {
    const list = M.wheelList();
    el.append(list);
    ctx.paint.gifts = list.repaint;
  };
})(window.TVXLive._);
