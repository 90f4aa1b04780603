'use strict';
// Live module: settings of the timed overlays: Coin Mission, Special Event (auction) with its
// local draft and history, and Countdown with its gift rules.
(function (M) {
  const st = M.st;
  const K = M.kit;
  const h = K.h;
  const O = M.ov;
  const t = (s, v) => M.t(s, v);
  const S = M.ovSettings;

  // ── Coin Mission (edits without the overlay sync) ──
  const quiet = { sync: false };
  S.mission = function (el, ctx) {
    const ms = M.activeData().mission;
    const actions = M.activeData().actions || [];
    const title = K.input({ value: M.str(ms.title, 80), maxLength: 80, onChange: (v) => M.ovEdit((d) => { d.mission.title = String(v).slice(0, 80); }, quiet) });
    el.append(K.field(t('ชื่อภารกิจ'), title),
      h('div.tvxl-ov-grid3',
        O.intField(t('เป้าหมาย (เหรียญ)'), ms.goal, 1, 1e9, 1000, (v) => M.ovEdit((d) => { d.mission.goal = v; }, quiet)),
        O.intField(t('นาที'), ms.minutes, 0, 1440, 5, (v) => M.ovEdit((d) => { d.mission.minutes = v; }, quiet)),
        O.intField(t('วินาที'), ms.seconds, 0, 59, 0, (v) => M.ovEdit((d) => { d.mission.seconds = v; }, quiet))),
      K.field(t('✅ Action เมื่อสำเร็จ'), K.actionChips(actions, ms.successActions, (ids) => M.ovEdit((d) => { d.mission.successActions = ids; }, quiet))),
      K.field(t('❌ Action เมื่อล้มเหลว'), K.actionChips(actions, ms.failActions, (ids) => M.ovEdit((d) => { d.mission.failActions = ids; }, quiet))));
    const ctl = h('div.tvxl-row.tvxl-ov-run');
    const paint = () => {
      K.clear(ctl);
      if (st.missionActive) {
        ctl.append(K.chip(t('กำลังรันภารกิจ'), 'live'), K.btn({ label: t('หยุด / รีเซ็ต'), icon: 'stop', kind: 'danger', onClick: async () => {
          if (!(await K.confirm(t('หยุดและรีเซ็ตหลอดภารกิจ?'), t('หยุด'), true, t('หยุดภารกิจ')))) return;
          if (await M.run('mission.reset')) { st.missionActive = false; M.refresh('mission'); }
        } }));
      } else {
        ctl.append(K.btn({ label: t('เริ่มภารกิจ'), icon: 'play', kind: 'primary', onClick: async () => {
          const m = M.activeData().mission;
          if (!String(m.title || '').trim()) { M.toastErr(t('ใส่ชื่อภารกิจก่อน')); return; }
          const args = { title: M.str(m.title, 80), goal: m.goal, minutes: m.minutes, seconds: m.seconds,
            successActions: (m.successActions || []).slice(), failActions: (m.failActions || []).slice() };
          if (await M.run('mission.start', args, t('เริ่มภารกิจแล้ว'))) { st.missionActive = true; M.refresh('mission'); }
        } }));
      }
    };
    paint();
    el.append(ctl);
    ctx.paint.mission = paint;
  };

  // ── Special Event ──
  M.AUCTION_KEEP = 20;
  const DRAFT = { topic: '', minutes: 5, seconds: 0, image: '' };
  M.auctionDraft = function () {
    const d = M.ls.get('auctionDraft', null);
    const o = Object.assign({}, DRAFT, M.isObj(d) ? d : {});
    return { topic: M.str(o.topic, 120), minutes: M.clampInt(o.minutes, 0, 1440, 5), seconds: M.clampInt(o.seconds, 0, 59, 0),
      image: typeof o.image === 'string' && o.image.startsWith('data:image/') ? o.image : '' };
  };
  // The history as stored: a list of {date, topic, top: [{name, coins}]}, newest first.
  M.auctionHistory = function () {
    const list = M.ls.get('auctionHistory', []);
    return (Array.isArray(list) ? list : []).filter(M.isObj).slice(0, M.AUCTION_KEEP);
  };
  const dateFmt = (iso) => {
    const d = new Date(iso);
    if (!Number.isFinite(d.getTime())) return '';
    try { return d.toLocaleString('th-TH'); } catch (_) { return d.toISOString(); }
  };
  S.auction = function (el, ctx) {
    const draft = M.auctionDraft();
    const save = () => M.ls.set('auctionDraft', draft);
    el.append(O.switchRow(t('เปิดใช้งาน Special Event'), M.activeData().specialEvent.enabled === true,
      (on) => M.ovEdit((d) => { d.specialEvent.enabled = on; }, quiet), t('ปิดอยู่ = ไม่เก็บยอดเหรียญของกิจกรรม')));
    const topic = K.input({ value: draft.topic, maxLength: 120, live: true, onChange: (v) => { draft.topic = String(v).slice(0, 120); save(); } });
    const img = h('div.tvxl-ov-prize');
    const paintImg = () => {
      K.clear(img);
      if (draft.image) img.append(h('img', { src: draft.image, alt: '' }), K.btn({ icon: 'trash', small: true, kind: 'ghost', title: t('ลบ'), onClick: () => { draft.image = ''; save(); paintImg(); } }));
      img.append(K.btn({ label: t('เลือกรูป'), icon: 'upload', small: true, onClick: async () => {
        const data = await K.pickImage(1500);
        if (data) { draft.image = data; save(); paintImg(); }
      } }));
    };
    paintImg();
    el.append(K.field(t('หัวข้อกิจกรรม'), topic),
      h('div.tvxl-ov-grid2',
        O.intField(t('นาที'), draft.minutes, 0, 1440, 5, (v) => { draft.minutes = v; save(); }),
        O.intField(t('วินาที'), draft.seconds, 0, 59, 0, (v) => { draft.seconds = v; save(); })),
      K.field(t('รูปของรางวัล'), img));
    const ctl = h('div.tvxl-row.tvxl-ov-run');
    const hist = h('div.tvxl-ov-hist');
    const paint = () => {
      K.clear(ctl);
      if (st.auctionActive) {
        ctl.append(K.chip(t('กำลังดำเนินกิจกรรม'), 'live'), K.btn({ label: t('ยกเลิกกิจกรรม'), icon: 'stop', kind: 'danger', onClick: async () => {
          if (await O.confirmRun(t('ยกเลิกกิจกรรมนี้?'), '', t('ยืนยัน'), 'auction.reset')) { st.auctionActive = false; M.refresh('auction'); }
        } }));
      } else {
        ctl.append(K.btn({ label: t('เริ่มกิจกรรม'), icon: 'play', kind: 'primary', onClick: async () => {
          if (M.activeData().specialEvent.enabled !== true) { M.toastErr(t('เปิดใช้งาน Special Event ก่อน')); return; }
          if (!draft.topic.trim()) { M.toastErr(t('ใส่หัวข้อกิจกรรมก่อน')); return; }
          const args = { topic: draft.topic, imagePath: draft.image || '', minutes: draft.minutes, seconds: draft.seconds };
          if (await M.run('auction.start', args, t('เริ่มกิจกรรมแล้ว'))) { st.auctionActive = true; M.refresh('auction'); }
        } }));
      }
      K.clear(hist);
      const list = M.auctionHistory();
      if (!list.length) { hist.appendChild(h('p.tvxl-hint', t('ยังไม่มีประวัติกิจกรรม'))); return; }
      for (const e of list) {
        const top = Array.isArray(e.top) ? e.top.filter(M.isObj) : [];
        const who = top.length ? top.map((s, i) => '#' + (i + 1) + ' ' + M.str(s.name, 80) + ' (' + M.fmtNum(s.coins) + ')').join(' · ') : t('ไม่มีผู้เข้าร่วม');
        hist.appendChild(h('div.tvxl-ov-hist-r', h('b', M.str(e.topic, 120) || '-'), h('span', who), h('small.tvxl-muted', dateFmt(e.date))));
      }
    };
    paint();
    el.append(ctl, O.section(t('ประวัติ'), hist, h('div.tvxl-row', K.btn({ label: t('ล้าง'), icon: 'trash', small: true, kind: 'ghost', onClick: () => { M.ls.set('auctionHistory', []); paint(); } }))));
    ctx.paint.auction = paint;
  };

  // ── Countdown ──
  const CD_STYLES = [['style1', 'Neon Glass'], ['style2', 'Progress Bar'], ['style3', 'Compact']];
  // Adds a rule for the gift unless it already has one; tells whether it was added.
  M.addCountdownRule = function (rules, giftId) {
    const id = String(giftId);
    if (rules.some((r) => M.isObj(r) && String(r.giftId) === id)) return false;
    rules.push({ giftId: id, mode: 'add', seconds: 10 });
    return true;
  };
  S.countdown = function (el, ctx) {
    const cd = M.activeData().countdown;
    const left = h('div.tvxl-ov-cdleft');
    const ctl = h('div.tvxl-row.tvxl-ov-run');
    const paint = () => {
      left.textContent = M.fmtDur(M.num(st.countdown.timeLeft) * 1000);
      K.clear(ctl);
      if (st.countdown.running) {
        ctl.append(K.btn({ label: t('หยุด / รีเซ็ต'), icon: 'stop', kind: 'danger', onClick: () => M.run('countdown.reset') }));
      } else {
        ctl.append(K.btn({ label: t('เริ่มนับถอยหลัง'), icon: 'play', kind: 'primary', onClick: async () => {
          const c = M.activeData().countdown;
          const r = await M.run('countdown.start', { hours: c.lastHours, minutes: c.lastMinutes, seconds: c.lastSeconds });
          if (M.isObj(r)) { st.countdown = { running: r.running === true, timeLeft: M.num(r.timeLeft) }; M.refresh('countdown'); }
        } }));
      }
    };
    el.append(K.field(t('รูปแบบ'), K.seg(CD_STYLES.map(([value, label]) => ({ value, label })), cd.style, (v) => M.ovEdit((d) => { d.countdown.style = v; }))),
      left,
      h('div.tvxl-ov-grid3',
        O.intField(t('ชั่วโมง'), cd.lastHours, 0, 99, 0, (v) => M.ovEdit((d) => { d.countdown.lastHours = v; }, quiet)),
        O.intField(t('นาที'), cd.lastMinutes, 0, 59, 5, (v) => M.ovEdit((d) => { d.countdown.lastMinutes = v; }, quiet)),
        O.intField(t('วินาที'), cd.lastSeconds, 0, 59, 0, (v) => M.ovEdit((d) => { d.countdown.lastSeconds = v; }, quiet))),
      ctl);
    const rules = Array.isArray(cd.giftRules) ? cd.giftRules : [];
    const rows = rules.map((r, i) => {
      const g = M.st.gifts.find((x) => String(x.id) === String(r.giftId));
      const secs = K.input({ type: 'number', value: r.seconds, min: 1, max: 86400 });
      secs.classList.add('tvxl-num');
      secs.addEventListener('change', () => {
        const v = M.clampInt(secs.value, 1, 86400, 10);
        secs.value = String(v);
        M.ovEdit((d) => { d.countdown.giftRules[i].seconds = v; });
      });
      return h('div.tvxl-row.tvxl-ov-rule', K.giftLabel(g, r.giftId),
        K.seg([{ value: 'add', label: t('บวกเวลา') }, { value: 'subtract', label: t('ลบเวลา') }], r.mode === 'subtract' ? 'subtract' : 'add',
          (v) => M.ovEdit((d) => { d.countdown.giftRules[i].mode = v; })),
        secs, h('span', t('วินาที / ชิ้น')),
        K.btn({ icon: 'trash', small: true, kind: 'ghost', title: t('ลบ'), onClick: () => { M.ovEdit((d) => { d.countdown.giftRules.splice(i, 1); }); ctx.redraw(); } }));
    });
    el.append(O.section(t('ของขวัญบวก / ลบเวลา'),
      rows.length ? rows : h('p.tvxl-hint', t('ยังไม่มีกฎ — ของขวัญจะไม่เปลี่ยนเวลา')),
      K.btn({ label: t('+ เพิ่มของขวัญ'), small: true, cls: 'tvxl-ov-addrule', onClick: () => K.giftWindow({ onPick: (g) => {
        const next = (M.activeData().countdown.giftRules || []).slice();
        if (!M.addCountdownRule(next, g.id)) return;
        M.ovEdit((d) => { d.countdown.giftRules = next; });
        ctx.redraw();
      } }) })));
    paint();
    ctx.paint.countdown = paint;
  };
})(window.TVXLive._);
