'use strict';
// Live module: settings of the WIN counter, Top Gift / Top Like, Gift Stack, Heart FX and Gift
// Jar overlays. The WIN record is the helper's (win.update), the others are preset edits.
(function (M) {
  const st = M.st;
  const K = M.kit;
  const h = K.h;
  const O = M.ov;
  const t = (s, v) => M.t(s, v);
  const S = M.ovSettings;

  // ── WIN ──
  M.WIN_FONTS = ['Komika Axis', 'Kanit', 'Prompt', 'Rajdhani', 'Impact', 'Arial Black', 'Segoe UI'];
  const WIN_COLORS = [
    ['colorPositive', 'คะแนนบวก', '#00ff00'], ['colorZero', 'คะแนน 0', '#ffffff'], ['colorNegative', 'คะแนนติดลบ', '#ff0000'],
    ['colorSeparator', 'เครื่องหมาย /', '#ffffff'], ['colorMax', 'ตัวเลข Max', '#ffffff'], ['colorReached', 'ถึง Max', '#ffd700'],
  ];
  M.winRecord = function () {
    const w = M.isObj(st.win) ? st.win : {};
    const d = { currentScore: 0, maxScore: 10, fontSize: 200, gap: 0, fontFamily: 'Komika Axis', textStroke: true, strokeWidth: 2, colorReachedEnabled: false, hotkeyPlus: '', hotkeyMinus: '' };
    for (const [k, , c] of WIN_COLORS) d[k] = c;
    for (const k of Object.keys(d)) if (w[k] != null) d[k] = w[k];
    return d;
  };
  // The typed WIN amount: a whole number above 0, else nothing.
  M.winAmount = function (text) {
    const s = String(text == null ? '' : text).trim();
    if (!/^\d+$/.test(s)) return 0;
    const n = Number(s);
    return n > 0 && Number.isSafeInteger(n) ? n : 0;
  };
  async function winUpdate(fields) {
    const r = await M.run('win.update', fields);
    if (M.isObj(r)) { st.win = r; M.refresh('win'); }
    return r;
  }
  const winInt = (v) => { const n = Math.trunc(Number(v)); return String(v).trim() !== '' && Number.isFinite(n) ? n : null; };

  S.win = function (el, ctx) {
    const w = M.winRecord();
    const score = h('div.tvxl-win-score');
    const paintScore = () => {
      const r = M.winRecord();
      K.clear(score).append(h('b', M.fmtNum(r.currentScore)), h('span', ' / '), h('span', M.fmtNum(r.maxScore)));
    };
    paintScore();
    const amount = h('input.tvxl-input.tvxl-num.tvxl-win-amt', { type: 'text', inputMode: 'numeric', placeholder: t('จำนวน') });
    const byAmount = (sign) => {
      const n = M.winAmount(amount.value);
      amount.value = '';
      if (n) M.run('win.add', { delta: sign * n });
    };
    el.append(O.section(t('คะแนน'),
      h('div.tvxl-row.tvxl-win-row',
        K.btn({ icon: 'minus', cls: 'tvxl-win-minus', onClick: () => M.run('win.add', { delta: -1 }) }), score,
        K.btn({ icon: 'plus', cls: 'tvxl-win-plus', onClick: () => M.run('win.add', { delta: 1 }) })),
      h('div.tvxl-row', amount,
        K.btn({ label: '+', small: true, cls: 'tvxl-win-addn', onClick: () => byAmount(1) }),
        K.btn({ label: '-', small: true, cls: 'tvxl-win-subn', onClick: () => byAmount(-1) }),
        K.btn({ label: t('รีเซ็ต 0'), small: true, kind: 'danger', onClick: async () => {
          if (await K.confirm(t('ตั้งคะแนนเป็น 0?'), t('รีเซ็ต'), true, t('รีเซ็ตคะแนน'))) winUpdate({ currentScore: 0 });
        } }))));
    const hkHint = h('p.tvxl-hint.tvxl-hk-hint');
    const paintHk = () => {
      const parts = [M.hotkeysHint()];
      if (M.hk.failed.has('win+') || M.hk.failed.has('win-')) parts.push(t('ปุ่มลัดบางปุ่มถูกโปรแกรมอื่นจองไว้ — ลองเปลี่ยนปุ่ม'));
      hkHint.textContent = parts.filter(Boolean).join(' · ');
    };
    paintHk();
    el.append(O.section(t('ปุ่มลัด'),
      h('div.tvxl-ov-grid2',
        K.field(t('ปุ่มลัด +1 (ทั้งเครื่อง)'), K.hotkeyField(w.hotkeyPlus, (acc) => winUpdate({ hotkeyPlus: acc }))),
        K.field(t('ปุ่มลัด -1 (ทั้งเครื่อง)'), K.hotkeyField(w.hotkeyMinus, (acc) => winUpdate({ hotkeyMinus: acc })))), hkHint));
    const intIn = (label, key, min, max) => {
      const inp = K.input({ type: 'number', value: w[key], min, max, onChange: (v) => { const n = winInt(v); if (n != null) winUpdate({ [key]: n }); } });
      inp.classList.add('tvxl-num');
      return K.field(label, inp);
    };
    el.append(O.section(t('หน้าตา'),
      h('div.tvxl-ov-grid2',
        intIn('Max Score', 'maxScore'), intIn(t('ขนาดตัวอักษร'), 'fontSize', 10), intIn(t('ระยะห่าง (px)'), 'gap'),
        K.field(t('ฟอนต์'), K.select(M.WIN_FONTS.map((f) => ({ value: f, label: f })), w.fontFamily, (v) => winUpdate({ fontFamily: v })))),
      h('div.tvxl-row', h('span.tvxl-grow', t('ขอบตัวอักษร')), K.sw(w.textStroke !== false, (on) => winUpdate({ textStroke: on })),
        (() => { const f = intIn('', 'strokeWidth', 1, 20); f.classList.add('tvxl-inline'); return f; })()),
      h('div.tvxl-ov-colors', WIN_COLORS.map(([key, label]) => h('label.tvxl-ov-color', O.color(w[key], (v) => winUpdate({ [key]: v })), h('span', t(label))))),
      O.switchRow(t('ใช้สีเมื่อถึง Max'), w.colorReachedEnabled === true, (on) => winUpdate({ colorReachedEnabled: on })),
      h('div.tvxl-row', K.btn({ label: t('คืนค่าสี'), icon: 'refresh', small: true, onClick: () => {
        const f = { colorReachedEnabled: false };
        for (const [k, , c] of WIN_COLORS) f[k] = c;
        winUpdate(f);
      } }))));
    ctx.paint.win = () => {
      paintScore();
      // Redraw the controls with the new record, unless the user is in the middle of one.
      if (!el.querySelector('.tvxl-hotkey.rec') && !O.typingIn(el)) ctx.redraw();
    };
    ctx.paint.hotkeys = paintHk;
  };

  // ── Top Gift / Top Like ──
  const THEMES = [['style1', 'Neon List'], ['style2', 'Podium Bar'], ['style3', 'Compact']];
  const ALIGNS = [['left', 'ชิดซ้าย'], ['center', 'กึ่งกลาง'], ['right', 'ชิดขวา']];
  const opts = (list) => list.map(([value, label]) => ({ value, label: t(label) }));
  function topSettings(id) {
    const likes = id === 'heartTop';
    return function (el, ctx) {
      const sec = M.activeData()[id];
      if (!likes) {
        el.append(O.switchRow(t('เก็บยอดเหรียญ'), sec.enabled === true, (on) => M.ovEdit((d) => { d.coinTop.enabled = on; }), t('ปิดอยู่ = ไม่นับยอดของขวัญเข้า Top Gift')));
      }
      el.append(
        K.field(t('รูปแบบ'), K.seg(opts(THEMES), sec.theme, (v) => M.ovEdit((d) => { d[id].theme = v; }))),
        K.field(t('ตำแหน่ง'), K.seg(opts(ALIGNS), sec.align, (v) => M.ovEdit((d) => { d[id].align = v; }))),
        O.switchRow(t('สลับฝั่ง'), sec.swapSides === true, (on) => M.ovEdit((d) => { d[id].swapSides = on; }), t('สลับรูป+ชื่อ กับตัวเลข')));
      const list = h('div.tvxl-ov-rank');
      const fill = (top) => {
        K.clear(list);
        if (!top.length) { list.appendChild(h('p.tvxl-hint', t(likes ? 'ยังไม่มีคนกดหัวใจ' : 'ยังไม่มีผู้ส่งของขวัญ'))); return; }
        top.slice(0, 100).forEach((r, i) => {
          const row = M.isObj(r) ? r : {};
          list.appendChild(h('div.tvxl-ov-rank-r', h('b', '#' + (i + 1)), O.avatar(row.avatar),
            h('span.tvxl-grow', M.str(row.nickname, 80) || M.str(row.uniqueId, 80) || '-'),
            h('span.tvxl-ov-num', M.fmtNum(likes ? row.likes : row.coins))));
        });
      };
      const load = async () => {
        const r = await M.run(id + '.get');
        if (ctx.dialog.closed) return;
        fill(M.isObj(r) && Array.isArray(r.top) ? r.top : []);
      };
      el.append(O.section(t('อันดับตอนนี้ (สะสมข้ามไลฟ์)'), list,
        h('div.tvxl-row', K.btn({ label: t('รีเซ็ต'), icon: 'trash', small: true, kind: 'danger', onClick: async () => {
          if (!(await K.confirm(t('ล้างอันดับทั้งหมด?'), t('รีเซ็ต'), true, t('รีเซ็ตอันดับ')))) return;
          if (await M.run(id + '.reset')) load();
        } }))));
      fill([]);
      load();
      ctx.paint[id] = load;
    };
  }
  S.coinTop = topSettings('coinTop');
  S.heartTop = topSettings('heartTop');

  // ── Gift Stack ──
  M.DEFAULT_TIER = { amount: 100, color1: '#00e5ff', color2: '#0077ff' };
  M.STACK_MAX_CARDS = 100;
  const cardCoins = (c) => M.num(c.totalCoins) || M.num(c.count);
  // Cards whose coins reach the threshold, largest first, at most 100.
  M.stackCards = function (cards, threshold) {
    const min = Math.max(1, M.num(threshold) || 1);
    return (Array.isArray(cards) ? cards.slice(0, 20000) : []).filter((c) => M.isObj(c) && cardCoins(c) >= min)
      .sort((a, b) => cardCoins(b) - cardCoins(a)).slice(0, M.STACK_MAX_CARDS);
  };
  M.cleanSkipRows = (s) => String(s || '').replace(/[^\d,\s]/g, '').slice(0, 40);

  S.giftStack = function (el, ctx) {
    const gs = M.activeData().giftStack;
    const skip = h('input.tvxl-input', { type: 'text', maxLength: 40, value: M.cleanSkipRows(gs.skipRows) });
    skip.addEventListener('input', () => { const v = M.cleanSkipRows(skip.value); if (v !== skip.value) skip.value = v; });
    skip.addEventListener('change', () => M.ovEdit((d) => { d.giftStack.skipRows = M.cleanSkipRows(skip.value); }));
    el.append(
      O.switchRow(t('เปิดใช้งาน Gift Stack'), gs.enabled === true, (on) => M.ovEdit((d) => { d.giftStack.enabled = on; }), t('ปิดอยู่ = ไม่เก็บข้อมูลของขวัญ')),
      h('div.tvxl-ov-grid2',
        O.intField(t('เหรียญขั้นต่ำที่จะขึ้นจอ'), gs.baseThreshold, 1, 1e9, 1, (v) => { M.ovEdit((d) => { d.giftStack.baseThreshold = v; }); loadCards(); }),
        O.intField(t('จำนวนคอลัมน์'), gs.cols, 1, 30, 10, (v) => M.ovEdit((d) => { d.giftStack.cols = v; })),
        O.intField(t('จำนวนแถว'), gs.rows, 1, 20, 4, (v) => M.ovEdit((d) => { d.giftStack.rows = v; })),
        K.field(t('แถวที่เว้นว่าง (เช่น 2,3)'), skip)));

    const excluded = (Array.isArray(gs.excludedGifts) ? gs.excludedGifts : []).map(String);
    const tags = h('div.tvxl-tags', excluded.map((id) => {
      const g = M.st.gifts.find((x) => String(x.id) === id);
      return h('span.tvxl-tag', K.giftLabel(g, id), h('button', { type: 'button', title: t('ลบ'), onClick: () => {
        M.ovEdit((d) => { d.giftStack.excludedGifts = (d.giftStack.excludedGifts || []).map(String).filter((x) => x !== id); });
        ctx.redraw();
      } }, K.icon('x')));
    }));
    el.append(O.section(t('ของขวัญที่ไม่ต้องแสดง'), tags,
      K.btn({ label: t('+ เพิ่มของขวัญที่ไม่แสดง'), small: true, onClick: () => K.giftWindow({ onPick: (g) => {
        const id = String(g.id);
        if (excluded.indexOf(id) >= 0) return;
        M.ovEdit((d) => { d.giftStack.excludedGifts = (d.giftStack.excludedGifts || []).map(String).concat([id]); });
        ctx.redraw();
      } }) })));

    const tiers = Array.isArray(gs.colorTiers) ? gs.colorTiers : [];
    const tierEdit = (i, change, redraw) => { M.ovEdit((d) => { const x = d.giftStack.colorTiers[i]; if (M.isObj(x)) change(x); }); if (redraw) ctx.redraw(); };
    const tierRows = tiers.map((tier, i) => {
      const sw = h('span.tvxl-ov-swatch');
      const paintSw = (c1, c2) => { sw.style.background = 'linear-gradient(135deg, ' + c1 + ', ' + c2 + ')'; };
      paintSw(tier.color1, tier.color2);
      const amt = K.input({ type: 'number', value: tier.amount, min: 1 });
      amt.classList.add('tvxl-num');
      amt.addEventListener('change', () => { const v = M.clampInt(amt.value, 1, 1e9, 1); amt.value = String(v); tierEdit(i, (x) => { x.amount = v; }); });
      return h('div.tvxl-row.tvxl-ov-tier', sw, h('span', t('ตั้งแต่')), amt, h('span', t('เหรียญ')),
        O.color(tier.color1, (v) => { paintSw(v, tier.color2); tier.color1 = v; tierEdit(i, (x) => { x.color1 = v; }); }),
        O.color(tier.color2, (v) => { paintSw(tier.color1, v); tier.color2 = v; tierEdit(i, (x) => { x.color2 = v; }); }),
        K.btn({ icon: 'trash', small: true, kind: 'ghost', title: t('ลบ'), onClick: () => { M.ovEdit((d) => { d.giftStack.colorTiers.splice(i, 1); }); ctx.redraw(); } }));
    });
    el.append(O.section(t('ระดับสีตามยอดเหรียญ'), tierRows,
      h('div.tvxl-row',
        K.btn({ label: t('เพิ่มระดับ'), icon: 'plus', small: true, onClick: () => { M.ovEdit((d) => { d.giftStack.colorTiers.push(Object.assign({}, M.DEFAULT_TIER)); }); ctx.redraw(); } }),
        K.btn({ label: t('คืนค่าเริ่มต้น'), icon: 'refresh', small: true, onClick: () => { M.ovEdit((d) => { d.giftStack.colorTiers = M.clone(M.defaultData().giftStack.colorTiers); }); ctx.redraw(); } }))));

    const cards = h('div.tvxl-ov-cards');
    async function loadCards() {
      const r = await M.run('giftStack.get');
      if (ctx.dialog.closed || !Array.isArray(r)) return;
      const shown = M.stackCards(r, M.activeData() ? M.activeData().giftStack.baseThreshold : 1);
      K.clear(cards);
      if (!shown.length) { cards.appendChild(h('p.tvxl-hint', t('ยังไม่มีการ์ดบนจอ'))); return; }
      for (const c of shown) {
        const key = M.str(String(c.uniqueId == null ? '' : c.uniqueId), 80) + '_' + M.str(String(c.giftId == null ? '' : c.giftId), 40);
        cards.appendChild(h('div.tvxl-ov-card', O.avatar(c.profilePictureUrl),
          h('span.tvxl-grow', h('b', M.str(c.nickname, 80) || M.str(c.uniqueId, 80) || '-'), ' ',
            h('span.tvxl-muted', M.str(c.giftName, 80) + ' ×' + M.fmtNum(c.count) + ' · ' + t('{a} เหรียญ', { a: M.fmtNum(cardCoins(c)) }))),
          K.btn({ icon: 'x', small: true, kind: 'ghost', title: t('ลบ'), onClick: async () => { if (await M.run('giftStack.delete', { key })) loadCards(); } })));
      }
    }
    el.append(O.section(t('การ์ดบนจอ'), cards,
      h('div.tvxl-row', K.btn({ label: t('ล้างทั้งหมด'), icon: 'trash', small: true, kind: 'danger', onClick: async () => {
        if (await O.confirmRun(t('ล้างการ์ดสะสมทั้งหมด?'), t('ล้าง Gift Stack'), t('ล้าง'), 'giftStack.delete', { key: 'ALL' })) loadCards();
      } }))));
    loadCards();
    ctx.paint.giftStack = loadCards;
  };

  // ── Heart FX ──
  S.heartFx = function (el) {
    const fx = M.activeData().heartFx;
    el.append(h('p.tvxl-hint', t('ผู้ชมกดหัวใจเคาะจอ = หัวใจเรืองแสงลอยขึ้นแบบ Real-time ไม่มีคนเคาะก็หยุดเอง')),
      K.field(t('โทนสีหัวใจ'), K.seg([{ value: 'random', label: t('สุ่มหลากสี') }, { value: 'fixed', label: t('สีเดียว') }], fx.colorMode,
        (v) => M.ovEdit((d) => { d.heartFx.colorMode = v; }))),
      K.field(t('สี (โหมดสีเดียว)'), O.color(fx.fixedColor, (v) => M.ovEdit((d) => { d.heartFx.fixedColor = v; }))),
      h('div.tvxl-row', K.btn({ label: t('ทดสอบหัวใจลอย'), icon: 'heart', kind: 'primary', onClick: () => M.run('heartFx.test') })));
  };

  // ── Gift Jar ──
  const QUICK = [1, 5, 10, 50];
  // "ปิด" is "Close" in the shared English table; as a choice it means "Off".
  const offLabel = () => (M.lang() === 'en' ? 'Off' : 'ปิด');
  const TEST_WAIT_MS = 300;
  S.giftJar = function (el, ctx) {
    const gj = M.activeData().giftJar;
    el.append(h('p.tvxl-hint', t('ผู้ชมส่งของขวัญ = รูปของขวัญตกลงโหลตามแรงฟิสิกส์ ยิ่งแพงชิ้นยิ่งใหญ่ · เต็มโหลแล้วจะตกกลางโหลแล้วกลิ้งหล่นข้างโหล · ปิดเปิดโปรแกรมแล้วของในโหลยังอยู่ที่เดิม')),
      O.switchRow(t('เปิดใช้งาน (เริ่มเก็บของขวัญและชื่อคนส่ง)'), gj.enabled === true, (on) => { M.ovEdit((d) => { d.giftJar.enabled = on; }); load(); }),
      K.field(t('ขนาดของขวัญโดยรวม'), K.slider({ min: 0.3, max: 3, step: 0.05, value: Math.min(3, Math.max(0.3, M.num(gj.scale) || 1)),
        format: (v) => 'x' + Number(v).toFixed(2), onChange: (v) => M.ovEdit((d) => { d.giftJar.scale = Math.min(3, Math.max(0.3, v)); }) }),
      t('แต่ละชิ้นยังเล็ก-ใหญ่ตามราคาเหรียญ · ขยายแล้วของที่ล้นจะหล่นออกจากโหล')),
      h('div.tvxl-ov-grid2',
        K.field(t('แถบชื่อ'), K.seg([{ value: 'last', label: t('ส่งล่าสุด') }, { value: 'top', label: t('ส่งรวมเยอะสุด') }, { value: 'off', label: offLabel() }], gj.bar,
          (v) => M.ovEdit((d) => { d.giftJar.bar = v; }))),
        K.field(t('ตำแหน่งแถบชื่อ'), K.seg([{ value: 'top', label: t('บน') }, { value: 'bottom', label: t('ล่าง') }], gj.barPos,
          (v) => M.ovEdit((d) => { d.giftJar.barPos = v; })))));

    const figs = h('div.tvxl-ov-jar');
    async function load() {
      const r = await M.run('giftJar.get');
      if (ctx.dialog.closed) return;
      const f = M.isObj(r) ? r : {};
      const top = Array.isArray(f.top) ? f.top.slice(0, 20) : [];
      const on = M.activeData() && M.activeData().giftJar.enabled === true;
      K.clear(figs).append(h('div.tvxl-row',
        h('span.tvxl-ov-fig', h('b', M.fmtNum(f.pieces)), ' ', t('ชิ้นในโหล')),
        h('span.tvxl-ov-fig', h('b', M.fmtNum(f.senders)), ' ', t('คนที่ส่ง'))));
      if (!top.length) {
        figs.appendChild(h('p.tvxl-hint', on ? t('ยังไม่มีคนส่ง — ของขวัญที่เข้ามาจากนี้จะถูกเก็บลงโหล')
          : t('ยังไม่ได้เปิดใช้งาน — เปิดสวิตช์ด้านบนก่อน ระบบถึงจะเริ่มเก็บของขวัญและชื่อคนส่ง')));
      }
      top.forEach((s, i) => figs.appendChild(h('div.tvxl-ov-rank-r', h('b', '#' + (i + 1)),
        h('span.tvxl-grow', M.isObj(s) ? (M.str(s.n, 80) || '-') : '-'), h('span.tvxl-ov-num', M.fmtNum(Math.round(M.num(M.isObj(s) && s.c)))))));
    }
    const later = () => M.time.set(() => { if (!ctx.dialog.closed) load(); }, TEST_WAIT_MS);
    el.append(O.section(t('ในโหลตอนนี้'), figs));

    // Test with a chosen gift.
    let giftId = M.ls.get('gjTestGift', null);
    let count = 1;
    const known = () => giftId != null && M.st.gifts.some((g) => String(g.id) === String(giftId));
    const send = K.btn({ label: t('ส่งทดสอบ'), icon: 'play', kind: 'primary', small: true, onClick: async () => {
      if (!known()) return;
      if (await M.run('giftJar.testGift', { giftId: String(giftId), count })) later();
    } });
    const countIn = h('input.tvxl-input.tvxl-num', { type: 'number', min: 1, max: 999, value: count });
    const quick = h('div.tvxl-seg.tvxl-ov-quick', { title: t('จำนวนลัด') });
    const paintTest = () => {
      send.disabled = !known();
      countIn.value = String(count);
      for (const b of quick.children) b.classList.toggle('on', Number(b.dataset.n) === count);
    };
    for (const n of QUICK) {
      quick.appendChild(h('button', { type: 'button', data: { n }, onClick: () => { M.sfx('click'); count = n; paintTest(); } }, 'x' + n));
    }
    countIn.addEventListener('change', () => { count = M.clampInt(countIn.value, 1, 999, 1); paintTest(); });
    const picker = K.giftPicker({ value: giftId, title: t('เลือกของขวัญที่จะทดสอบ'), placeholder: t('กดเพื่อเลือกของขวัญ...'),
      onPick: (g) => { giftId = String(g.id); M.ls.set('gjTestGift', giftId); paintTest(); } });
    el.append(O.section(t('ทดสอบส่งของขวัญ'), picker, h('div.tvxl-row', countIn, quick, send),
      h('p.tvxl-hint', t('เลือกของขวัญจากรายการ (กดช่วงราคา หรือพิมพ์ชื่อ / ราคา) แล้วกดส่ง — ไม่นับเป็นคนส่ง ไม่สั่งงานในเกม · ตกลงโหลครั้งละไม่เกิน 60 ชิ้น'))));
    el.append(h('div.tvxl-row',
      K.btn({ label: t('สุ่มโยนของขวัญ'), icon: 'gift', small: true, onClick: async () => { if (await M.run('giftJar.test')) later(); } }),
      K.btn({ label: t('ล้างประวัติและโหล'), icon: 'trash', small: true, kind: 'danger', onClick: async () => {
        if (!(await K.confirm(t('ล้างของขวัญทั้งหมดในโหลและรายชื่อคนส่ง? ย้อนกลับไม่ได้'), t('ล้าง'), true, t('ล้างโหลแก้ว')))) return;
        if (await M.run('giftJar.clear', {}, t('ล้างโหลแล้ว'))) load();
      } })),
      h('p.tvxl-hint', t('ปุ่มสุ่มโยนของขวัญจริงลงโหล แต่ไม่นับเป็นคนส่ง · ขนาดแนะนำใน OBS 800 × 600')));
    paintTest();
    load();
    ctx.paint.giftJar = load;
    ctx.paint.gifts = () => { picker.repaint(); paintTest(); };
  };
})(window.TVXLive._);
