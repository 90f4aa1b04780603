'use strict';
// The usage report: the signed-in user's own figures over a chosen period, as the server
// recorded them from heartbeats and launches. Every answer is screened: missing, negative or
// absurd numbers count as 0, so the page and its charts always draw.

var Report = window.Report = (function () {
  const PALETTE = ['#ff1f30', '#3a8bff', '#ffd23a', '#a364ff', '#2fd36b'];
  const OTHER = '#8b8b97';
  const MAX_DAYS = 400;
  const DAY_MS = 86400000;
  let seq = 0;          // the render in force; a late answer for an older one is dropped
  let observer = null;
  let redrawTimer = null;

  const num = (v) => {
    const x = Number(v);
    return Number.isFinite(x) && x >= 0 ? Math.min(x, 1e12) : 0;
  };
  const list = (v) => (Array.isArray(v) ? v : []);
  const hrs = (sec) => num(sec) / 3600;
  const shortHours = (sec) => {
    const x = hrs(sec);
    return x >= 10 ? nf(x, 0) : nf(x, 1);
  };

  function range() {
    const r = store.get('reportRange', null);
    if (r && [7, 30, 90].indexOf(r.days) >= 0) return { days: r.days };
    if (r && typeof r.from === 'string' && typeof r.to === 'string' && parseTime(r.from) && parseTime(r.to)) return { from: r.from, to: r.to };
    return { days: 7 };
  }

  // The previous-period comparison: [arrow and text, 'up' | 'down' | 'same'].
  function change(cur, prev) {
    const c = num(cur), p = num(prev);
    if (!p) return c ? ['▲ ' + tr('ใหม่'), 'up'] : ['= ' + tr('เท่าเดิม'), 'same'];
    const pc = ((c - p) / p) * 100;
    if (Math.abs(pc) < 0.05) return ['= ' + tr('เท่าเดิม'), 'same'];
    const t = (pc > 0 ? '▲ +' : '▼ ') + nf(pc, 1) + '% ' + tr('เทียบกับช่วงก่อน');
    return [t, pc > 0 ? 'up' : 'down'];
  }

  function localDay(d) {
    const p = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
  }

  // Every local day of the range, both ends included (at most 400), with its seconds.
  function fillDays(stats) {
    const r = stats && stats.range && typeof stats.range === 'object' ? stats.range : {};
    const want = Math.max(1, Math.min(MAX_DAYS, Math.round(num(r.days)) || 7));
    let to = parseTime(r.to) || new Date();
    let from = parseTime(r.from) || new Date(to.getTime() - want * DAY_MS);
    if (from > to) from = to;
    const byDay = new Map();
    for (const d of list(stats && stats.daily)) {
      if (d && typeof d.date === 'string') byDay.set(d.date.slice(0, 10), num(d.seconds));
    }
    const days = [];
    const cur = new Date(from.getFullYear(), from.getMonth(), from.getDate());
    const last = new Date(to.getFullYear(), to.getMonth(), to.getDate());
    while (cur <= last && days.length < MAX_DAYS + 1) {
      days.push(new Date(cur));
      cur.setDate(cur.getDate() + 1);
    }
    // A span one day longer than asked (a rolling period) starts a day later; a custom period
    // of exactly N days keeps its first day.
    if (days.length > want) days.shift();
    return days.slice(0, MAX_DAYS).map((d) => ({ date: d, key: localDay(d), seconds: byDay.get(localDay(d)) || 0 }));
  }

  function gameName(id) {
    const g = (S.games || []).find((x) => x && x.id === id);
    return g && g.name ? String(g.name) : String(id == null ? '' : id);
  }

  // Games by descending play time; the first five coloured, the rest summed as one.
  function donutParts(games) {
    const sorted = list(games).filter((g) => g && typeof g === 'object')
      .map((g) => ({ id: g.game, seconds: num(g.seconds), launches: num(g.launches) }))
      .sort((a, b) => b.seconds - a.seconds);
    const total = sorted.reduce((s, g) => s + g.seconds, 0);
    const pct = (s) => (total ? (s / total) * 100 : 0);
    const note = (s) => nf(pct(s), 1) + '% · ' + shortHours(s) + ' ' + tr('ชม.');
    const parts = sorted.slice(0, 5).map((g, i) => ({ label: gameName(g.id), value: g.seconds, color: PALETTE[i], pc: note(g.seconds) }));
    const rest = sorted.slice(5).reduce((s, g) => s + g.seconds, 0);
    if (rest > 0) parts.push({ label: tr('เกมอื่นๆ'), value: rest, color: OTHER, pc: note(rest) });
    return { parts, total, sorted, pct };
  }

  /* ── drawing ── */

  function head(root) {
    const a = S.account || {};
    const r = range();
    const bar = h('div.rp-period', h('span.rp-period-l', icon('calendar'), tr('ช่วงเวลา:')));
    const choose = (days) => { store.set('reportRange', { days }); render(root); };
    for (const [days, label] of [[7, '7 วันล่าสุด'], [30, '30 วัน'], [90, '90 วัน']]) {
      bar.appendChild(h('button.chip', { type: 'button', class: r.days === days ? 'on' : null, data: { days }, on: { click: () => choose(days) } }, tr(label)));
    }
    const customText = r.from ? fmtDate(r.from, { day: 'numeric', month: 'short' }) + ' – ' + fmtDate(r.to, { day: 'numeric', month: 'short' }) : tr('กำหนดเอง');
    const custom = h('button.chip.rp-custom', { type: 'button', class: r.from ? 'on' : null, on: { click: () => customMenu(custom, root) } }, icon('calendar'), customText);
    bar.appendChild(custom);
    const chip = h('div.rp-user', avatarEl(a), h('div', h('b', String(a.username || '')), a.tiktok ? h('small', '@' + a.tiktok) : null));
    return h('div.page-head.rp-head',
      h('div', h('div.eyebrow', 'REPORT'), h('h1', tr('รายงานการใช้งาน')), h('div.page-sub', tr('สถิติการเล่นเกมและการใช้งานโปรแกรม TORVEX ARCADIA ของคุณ'))),
      h('div.rp-side', chip, bar));
  }

  function customMenu(anchor, root) {
    const r = range();
    const today = localDay(new Date());
    const fromD = r.from ? localDay(parseTime(r.from)) : localDay(new Date(Date.now() - 13 * DAY_MS));
    const toD = r.to ? localDay(parseTime(r.to)) : today;
    const a = h('input.rp-date', { type: 'date', value: fromD, max: today, name: 'from' });
    const b = h('input.rp-date', { type: 'date', value: toD, max: today, name: 'to' });
    const apply = h('button.btn.btn-primary.btn-sm', {
      type: 'button',
      on: {
        click: (e) => {
          e.stopPropagation();
          const p = customRange(a.value, b.value);
          if (!p) { toast(tr('ช่วงวันที่ไม่ถูกต้อง'), 'err'); return; }
          closeMenu();
          store.set('reportRange', p);
          render(root);
        },
      },
    }, h('span', tr('ใช้')));
    menu(anchor, [h('div.rp-range', a, h('span', '–'), b, apply)], { alignLeft: false });
  }

  // Two yyyy-mm-dd texts → the local period from midnight to 23:59:59, or null.
  function customRange(from, to) {
    const re = /^(\d{4})-(\d{2})-(\d{2})$/;
    const fa = re.exec(String(from || '')), ta = re.exec(String(to || ''));
    if (!fa || !ta) return null;
    const f = new Date(+fa[1], +fa[2] - 1, +fa[3], 0, 0, 0);
    const t = new Date(+ta[1], +ta[2] - 1, +ta[3], 23, 59, 59);
    if (Number.isNaN(f.getTime()) || Number.isNaN(t.getTime()) || f > t) return null;
    return { from: f.toISOString(), to: t.toISOString() };
  }

  function placeholders() {
    return h('div.rp-body',
      h('div.rp-figs', [0, 1, 2, 3].map(() => h('div.pcard.rp-fig.ph'))),
      h('div.rp-row', h('div.pcard.ph.rp-ph-big'), h('div.pcard.ph.rp-ph-big')));
  }

  function panel(title, sub, body, cls) {
    return h('section.pcard.rp-panel', { class: cls || null }, h('div.pcard-h', h('h3', title), h('p', sub)), body);
  }

  function figure(iconName, label, value, dec, unit, cmp) {
    const v = h('b.rp-fig-v', nf(0, dec));
    const card = h('div.pcard.rp-fig', icon(iconName, 'rp-fig-bg'),
      h('div.rp-fig-l', label), h('div.rp-fig-n', v, h('span.rp-fig-u', unit)),
      cmp ? h('div.rp-cmp', { class: cmp[1] }, cmp[0]) : h('div.rp-cmp.none'));
    countUp(v, value, { dec });
    return card;
  }

  function fill(root, body, stats) {
    const t = stats.totals && typeof stats.totals === 'object' ? stats.totals : {};
    const days = fillDays(stats);
    const live = stats.live && typeof stats.live === 'object' ? stats.live : {};
    const { parts, total, sorted, pct } = donutParts(stats.games);

    const figs = h('div.rp-figs',
      figure('gamepad', tr('เวลาใช้งานทั้งหมด'), hrs(t.appSeconds), 1, tr('ชั่วโมง'), change(t.appSeconds, t.appSecondsPrev)),
      figure('play', tr('จำนวนครั้งที่เล่นเกม'), num(t.launches), 0, tr('ครั้ง'), change(t.launches, t.launchesPrev)),
      figure('library', tr('เกมที่เล่น (ไม่ซ้ำ)'), num(t.distinctGames), 0, tr('เกม'), null),
      figure('calendar', tr('ใช้งานต่อวัน (เฉลี่ย)'), hrs(t.avgSecondsPerDay), 1, tr('ชั่วโมง/วัน'), null));

    const lineBox = h('div.rp-line');
    let donutBody;
    if (parts.length) {
      const d = Charts.donut(parts, shortHours(total), tr('ชั่วโมง'));
      donutBody = h('div.rp-donut', d.el, d.legend);
    } else {
      donutBody = h('div.rp-empty', icon('pie'), h('p', tr('ยังไม่มีข้อมูลการเล่นเกมในช่วงนี้')));
    }
    const row1 = h('div.rp-row',
      panel(tr('แนวโน้มเวลาใช้งาน'), tr('เวลาที่ใช้งานโปรแกรม (ชั่วโมง)'), lineBox, 'rp-wide'),
      panel(tr('สัดส่วนเวลาเล่นตามเกม'), tr('สัดส่วนเวลาการเล่นเกมทั้งหมด'), donutBody));

    const top = h('div.rp-top');
    sorted.slice(0, 5).forEach((g, i) => {
      const game = (S.games || []).find((x) => x && x.id === g.id);
      const share = pct(g.seconds);
      top.appendChild(h('div.rp-top-row', { class: 'p' + (i + 1) },
        h('span.rp-place', i < 3 ? icon('crown') : String(i + 1)),
        (game && img(game.cover, '', 'rp-cover')) || h('span.rp-cover.ph'),
        h('div.rp-top-t', h('b', gameName(g.id)), h('small', shortHours(g.seconds) + ' ' + tr('ชม.') + ' · ' + nf(share, 1) + '%'),
          h('div.rp-share', h('i', { style: { transform: 'scaleX(' + Math.min(1, share / 100) + ')' } })))));
    });
    if (!sorted.length) top.appendChild(h('div.rp-empty', h('p', tr('ยังไม่มีข้อมูลการเล่นเกมในช่วงนี้'))));
    const barBox = h('div.rp-bars');
    const sumRow = (label, value, unit) => h('div.rp-sum-row', h('span', label), h('b', value), h('small', unit));
    const summary = h('div.rp-sum',
      sumRow(tr('เกมที่เล่นทั้งหมด'), nf(num(t.distinctGames)), tr('เกม')),
      sumRow(tr('จำนวนครั้งที่เปิดเกม'), nf(num(t.launches)), tr('ครั้ง')),
      sumRow(tr('เวลาใช้งานรวม'), nf(hrs(t.appSeconds), 1), tr('ชั่วโมง')),
      sumRow(tr('เวลาเล่นเฉลี่ยต่อครั้ง'), nf(num(t.avgSecondsPerLaunch) / 60, 1), tr('นาที')),
      sumRow(tr('ใช้งานต่อวัน (เฉลี่ย)'), nf(hrs(t.avgSecondsPerDay), 1), tr('ชั่วโมง')),
      num(live.sessions) > 0 ? sumRow(tr('ไลฟ์ {n} ครั้ง · คนดูสูงสุด', { n: nf(num(live.sessions)) }), nf(num(live.peakViewers)), tr('คน')) : null,
      num(live.sessions) > 0 ? sumRow(tr('เพชรจากไลฟ์'), nf(num(live.diamonds)), '') : null);
    const row2 = h('div.rp-row.rp-row3',
      panel(tr('เกมที่เล่นบ่อยที่สุด'), tr('จัดอันดับเกมตามเวลาใช้งาน'), top),
      panel(tr('เวลาใช้งานรายวัน'), tr('รายละเอียดเวลาใช้งานแต่ละวัน'), barBox),
      panel(tr('สรุปภาพรวม'), tr('ภาพรวมการใช้งานในช่วงที่เลือก'), summary));

    clear(body);
    append(body, figs, row1, row2);

    // One formatter each: toLocaleDateString builds a new one per call, which a year of days feels.
    const shortF = new Intl.DateTimeFormat(dateLocale(), { day: 'numeric', month: 'short' });
    const longF = new Intl.DateTimeFormat(dateLocale(), { day: 'numeric', month: 'long' });
    const short = (d) => shortF.format(d);
    const long = (d) => longF.format(d);
    const points = days.map((d) => ({ label: short(d.date), tip: long(d.date), value: hrs(d.seconds) }));
    let drawnWidth = 0;
    const draw = () => {
      if (!lineBox.isConnected) return;
      drawnWidth = lineBox.clientWidth;
      const one = (v) => Charts.fmtNum(v, 1);
      Charts.line(lineBox, points, { unit: tr('ชม.'), tipFmt: (v) => one(v) + ' ' + tr('ชั่วโมง') });
      Charts.bars(barBox, points.slice(-31), { unit: tr('ชม.'), valFmt: one, tipFmt: (v) => one(v) + ' ' + tr('ชั่วโมง') });
    };
    requestAnimationFrame(() => {
      draw();
      performance.mark('tvx:report:drawn');
      requestAnimationFrame(() => performance.mark('tvx:report:painted'));
    });
    if (observer) observer.disconnect();
    if (typeof ResizeObserver === 'function') {
      observer = new ResizeObserver(() => {
        if (Math.abs(lineBox.clientWidth - drawnWidth) <= 20) return;
        clearTimeout(redrawTimer);
        redrawTimer = setTimeout(draw, 150);
      });
      observer.observe(lineBox);
    }
  }

  async function load(root, body, mine) {
    const r = range();
    const ans = await api('/tvx/stats', r.days ? { days: r.days } : { from: r.from, to: r.to });
    if (mine !== seq || !body.isConnected) return;
    performance.mark('tvx:report:data');
    if (!ans || !ans.success) {
      clear(body).appendChild(h('div.pcard.rp-fail', icon('alert'), h('b', tr('โหลดรายงานไม่ได้')), h('p', errMsg(ans)),
        h('button.btn.btn-ghost', { type: 'button', on: { click: () => render(root) } }, icon('refresh'), h('span', tr('ลองใหม่')))));
      return;
    }
    fill(root, body, ans);
  }

  function render(root) {
    if (!root) return;
    const mine = ++seq;
    clear(root);
    const body = placeholders();
    append(root, head(root), body);
    load(root, body, mine);
  }

  function leave() {
    seq++;
    if (observer) observer.disconnect();
    observer = null;
    clearTimeout(redrawTimer);
  }

  if (typeof Pages !== 'undefined') Pages.report = { render, leave };
  return { render, leave, change, fillDays, donutParts, customRange, shortHours, range };
})();
