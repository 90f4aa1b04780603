'use strict';
// Live module: the live page (connection, stream figures, event log, test events, system).
(function (M) {
  const st = M.st;
  const K = M.kit;
  const h = K.h;
  const t = (s, v) => M.t(s, v);

  const CHIPS = {
    idle: ['ยังไม่ได้เชื่อมต่อ', ''],
    connecting: ['กำลังเชื่อมต่อ...', 'warn'],
    connected: ['กำลังไลฟ์', 'live'],
    not_live: ['รอเริ่มไลฟ์', 'warn'],
    error: ['เชื่อมต่อไม่สำเร็จ', 'red'],
  };
  M.quietLine = function (state) {
    switch (state) {
      case 'connecting': return t('กำลังเชื่อมต่อ...');
      case 'connected': return st.status.message ? t(st.status.message) : '';
      case 'not_live': return t('รอเริ่มไลฟ์ — เชื่อมต่อให้เองเมื่อเริ่มไลฟ์');
      case 'error': return t('กำลังลองเชื่อมต่อใหม่อัตโนมัติ');
      default:
        if (st.settings.autoLive === false) return t('ปิดการเชื่อมต่ออัตโนมัติอยู่');
        return M.tiktokName() ? t('กำลังเตรียมเชื่อมต่อ...') : t('ตั้งชื่อ TikTok ในหน้าบัญชีก่อน');
    }
  };

  // Log filter: "sys" is every type other than the five viewer kinds.
  const VIEWER = ['gift', 'like', 'follow', 'share', 'chat'];
  M.logMatches = function (filter, type) {
    switch (filter) {
      case 'gift': case 'like': case 'chat': return type === filter;
      case 'follow': return type === 'follow' || type === 'share';
      case 'sys': return VIEWER.indexOf(type) < 0;
      default: return true;
    }
  };
  const LOG_ICONS = { gift: 'gift', like: 'heart', follow: 'userplus', share: 'share', chat: 'chat', join: 'users', error: 'alert', warn: 'alert', success: 'check', action: 'bolt' };
  // Made on first use, like the figures' number format (see base.js).
  let timeFmtMade;
  const timeFmt = () => {
    if (timeFmtMade === undefined) {
      try { timeFmtMade = new Intl.DateTimeFormat('th-TH', { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false }); } catch (_) { timeFmtMade = null; }
    }
    return timeFmtMade;
  };
  // Rows are cloned from one built row per event type: under a burst of helper events the log
  // takes in hundreds of rows a second, and cloning costs a fraction of building each anew.
  const rowTpls = new Map();
  function rowTpl(cls, iconName) {
    let tpl = rowTpls.get(cls);
    if (!tpl) {
      tpl = h('div.tvxl-log-row', { class: cls }, h('span.tvxl-log-time'), h('span.tvxl-log-ic', K.icon(iconName)), h('span.tvxl-log-text'));
      rowTpls.set(cls, tpl);
    }
    return tpl;
  }
  // The helper writes its log lines in Thai. In English the stream's lines come as a sentence
  // key with values (a gift line with its gift, named here as the catalogue names it in
  // English); the others are read back by the page's translation. A chat line is the viewer's
  // own words and is never touched.
  function logText(e) {
    const text = String(e.text);
    if (e.type === 'chat' || M.lang() !== 'en') return text;
    if (typeof e.key === 'string' && e.key) {
      const vals = Object.assign({}, M.isObj(e.vals) ? e.vals : null);
      const g = e.giftId != null && M.giftById ? M.giftById(e.giftId) : null;
      if (g) vals.a = K.giftName(g);
      return t(e.key, vals);
    }
    return t(text);
  }
  function logRow(e) {
    const type = String(e.type);
    const row = rowTpl('t-' + type.toLowerCase().replace(/[^a-z]/g, ''), LOG_ICONS[type] || 'info').cloneNode(true);
    const [time, ic, text] = row.children;
    const fmt = timeFmt();
    time.textContent = fmt ? fmt.format(new Date(e.ts)) : new Date(e.ts).toLocaleTimeString();
    if (/^https?:\/\//i.test(e.icon)) {
      // A picture that fails to load gives way to a gift box (gifts) or the viewer's initial.
      const fallback = () => (type === 'gift' ? K.icon('gift') : K.initial(e.user, 'span.tvxl-log-img'));
      ic.after(K.pic('img.tvxl-log-img', e.icon, fallback, { loading: 'lazy' }));
    }
    if (e.user) text.append(h('b', e.user), ': ');
    if (e.text != null) text.append(logText(e));
    return row;
  }

  M.streamMs = function () {
    if (M.stateOf(st.status) !== 'connected') return null;
    const at = Date.parse(st.stats && st.stats.startedAt);
    return Number.isFinite(at) ? Math.max(0, M.time.now() - at) : null;
  };

  function build(wrap, page) {
    const P = page.paint;
    wrap.appendChild(K.pageHead('LIVE', t('ไลฟ์สด'), t('เชื่อมต่อ TikTok LIVE ส่งของขวัญ / หัวใจ / แชท เข้าเกมและ Overlay')));

    // ── connection card ──
    const chip = h('span.tvxl-chip');
    const quietEl = h('p.tvxl-quiet');
    const errEl = h('p.tvxl-helper-err');
    const desc = h('p');
    const auto = K.sw(st.settings.autoLive !== false, (on) => {
      st.settings.autoLive = on;
      M.saveSettings();
      if (on) M.autoLive(); else M.quiet('disconnect');
      P.status();
    });
    const connCard = K.card({ icon: 'live', title: 'TikTok LIVE', right: chip, cls: 'tvxl-conn' },
      desc, quietEl, errEl,
      h('div.tvxl-row.tvxl-auto', h('div', h('b', t('เชื่อมต่ออัตโนมัติ')),
        h('small.tvxl-hint', t('เปิดโปรแกรมแล้วเชื่อมต่อเอง รอจนเริ่มไลฟ์ และต่อใหม่เองถ้าหลุด — ไม่ต้องกดปุ่ม'))), auto));

    // ── figures ──
    const tile = (iconName, label, cls) => {
      const big = h('b.tvxl-fig-n', '0');
      const small = h('small.tvxl-fig-s');
      const el = h('div.tvxl-fig', { class: cls }, h('span.tvxl-fig-ic', K.icon(iconName)), h('span.tvxl-fig-l', label), big, small);
      return { el, big, small };
    };
    const T = {
      viewers: tile('users', t('คนดูตอนนี้'), 'tvxl-f-viewers'),
      diamonds: tile('gem', t('เพชรที่ได้รับ'), 'tvxl-f-diamonds'),
      likes: tile('heart', t('หัวใจ'), 'tvxl-f-likes'),
      follows: tile('userplus', t('ผู้ติดตามใหม่'), 'tvxl-f-follows'),
      time: tile('clock', t('เวลาไลฟ์'), 'tvxl-f-time'),
    };
    const figs = h('div.tvxl-figs', Object.values(T).map((x) => x.el));

    // ── event log ──
    const list = h('div.tvxl-log');
    // Whether the log follows its newest row, kept from the reader's own scrolling so that a
    // repaint does not have to lay the list out before adding to it.
    let stuck = true;
    let partial = false; // only the newest rows of a burst are drawn (below)
    let calmTimer = 0;
    const filter = K.seg([
      { value: 'all', label: t('ทั้งหมด') }, { value: 'gift', label: t('ของขวัญ') }, { value: 'like', label: t('หัวใจ') },
      { value: 'follow', label: t('ติดตาม/แชร์') }, { value: 'chat', label: t('แชท') }, { value: 'sys', label: t('ระบบ') },
    ], st.settings.logFilter || 'all', (v) => { st.settings.logFilter = v; M.saveSettings(); fillLog(); });
    const clearBtn = K.btn({ label: t('ล้าง'), icon: 'trash', small: true, kind: 'ghost', onClick: () => { st.logs = []; M.logQueue = []; fillLog(); } });
    const emptyNote = () => h('p.tvxl-log-empty', t('ยังไม่มีเหตุการณ์ — เชื่อมต่อไลฟ์ หรือกดทดสอบทางขวา'));
    function fillLog() {
      partial = false;
      const f = st.settings.logFilter || 'all';
      const rows = st.logs.filter((e) => M.logMatches(f, e.type)).slice(-M.LOG_ROWS);
      M.logQueue = [];
      K.clear(list);
      if (!rows.length) { list.appendChild(emptyNote()); return; }
      const frag = document.createDocumentFragment();
      for (const e of rows) frag.appendChild(logRow(e));
      list.appendChild(frag);
      list.scrollTop = list.scrollHeight;
    }
    // A burst that replaces most of the log at every repaint would build rows nobody sees: a
    // reader following the newest row sees only the bottom of the list. The log then draws just
    // the newest BURST_VIEW rows and fills in the rest once the burst calms, or at once when the
    // reader scrolls up (keeping the distance to the bottom, so nothing jumps).
    const BURST_VIEW = 30;
    const BURST_FROM = 60;
    const CALM_MS = 700;
    function fillWhole() {
      if (calmTimer) { clearTimeout(calmTimer); calmTimer = 0; }
      partial = false;
      const fromBottom = list.scrollHeight - list.scrollTop;
      fillLog();
      if (!stuck) list.scrollTop = list.scrollHeight - fromBottom;
    }
    P.appendLog = () => {
      const f = st.settings.logFilter || 'all';
      const fresh = M.logQueue.filter((e) => M.logMatches(f, e.type));
      M.logQueue = [];
      if (!fresh.length) return;
      if (stuck && fresh.length >= BURST_FROM) {
        K.clear(list);
        const frag = document.createDocumentFragment();
        for (const e of fresh.slice(-BURST_VIEW)) frag.appendChild(logRow(e));
        list.appendChild(frag);
        list.scrollTop = list.scrollHeight;
        partial = true;
        if (calmTimer) clearTimeout(calmTimer);
        calmTimer = setTimeout(() => { calmTimer = 0; if (partial && list.isConnected) fillWhole(); }, CALM_MS);
        return;
      }
      if (partial) return fillWhole(); // the fresh rows are in the log already
      const first = list.firstChild;
      if (first && first.classList.contains('tvxl-log-empty')) first.remove();
      const rows = fresh.slice(-M.LOG_ROWS);
      // Drop the oldest rows in one range deletion (removing them one by one and counting the
      // children each time grows with the square of a burst).
      const excess = list.childElementCount + rows.length - M.LOG_ROWS;
      if (excess > 0) {
        const range = document.createRange();
        range.setStartBefore(list.firstChild);
        range.setEndAfter(list.children[excess - 1]);
        range.deleteContents();
      }
      const frag = document.createDocumentFragment();
      for (const e of rows) frag.appendChild(logRow(e));
      list.appendChild(frag);
      if (stuck) list.scrollTop = list.scrollHeight;
    };
    list.addEventListener('scroll', () => {
      stuck = list.scrollHeight - list.scrollTop - list.clientHeight <= 30;
      if (partial && !stuck) fillWhole();
    }, { passive: true });
    const logCard = K.card({ icon: 'chat', title: t('เหตุการณ์ในไลฟ์'), right: clearBtn, cls: 'tvxl-logcard' }, filter, list);

    // ── test card ──
    let testGift = M.ls.get('testGift', null);
    if (testGift != null) testGift = String(testGift);
    const firstGift = () => (st.gifts.length ? String(K.sortedGifts()[0].id) : null);
    const picker = K.giftPicker({ value: testGift != null ? testGift : firstGift(), onPick: (g) => { testGift = String(g.id); M.ls.set('testGift', testGift); } });
    const countIn = K.input({ type: 'number', value: 1, min: 1, max: 1000 });
    const sim = (ev) => M.run('simulate', ev);
    const chat = K.input({ placeholder: t('ข้อความแชท เช่น !jump'), maxLength: 200 });
    const testCard = K.card({ icon: 'bolt', title: t('ทดสอบเหตุการณ์'), desc: t('ทดสอบ Action & Event / Overlay · คำสั่งในเกมทดสอบด้วยปุ่ม H ในเกม'), cls: 'tvxl-test' },
      h('div.tvxl-row.tvxl-test-gift', picker, countIn, K.btn({
        label: t('ส่งของขวัญ'), icon: 'gift', kind: 'primary',
        onClick: () => {
          const id = testGift != null ? testGift : firstGift();
          if (id == null) { M.toastErr(t('เลือกของขวัญก่อน')); return; }
          const n = Math.min(1000, Math.max(1, Math.floor(Number(countIn.value) || 1)));
          countIn.value = n;
          sim({ type: 'gift', giftId: id, count: n, nickname: t('ผู้ทดสอบ') });
        },
      })),
      h('div.tvxl-row.tvxl-test-btns',
        K.btn({ label: t('หัวใจ ×10'), icon: 'heart', small: true, onClick: () => sim({ type: 'like', count: 10, nickname: t('ผู้ทดสอบ') }) }),
        K.btn({ label: t('ติดตาม'), icon: 'userplus', small: true, onClick: () => sim({ type: 'follow', count: 1, nickname: t('ผู้ทดสอบ') }) }),
        K.btn({ label: t('แชร์'), icon: 'share', small: true, onClick: () => sim({ type: 'share', count: 1, nickname: t('ผู้ทดสอบ') }) }),
        K.btn({ label: t('เข้าห้อง'), icon: 'users', small: true, onClick: () => sim({ type: 'join', count: 1, nickname: t('ผู้ทดสอบ') }) })),
      h('div.tvxl-row', chat, K.btn({
        label: t('ส่งแชท'), icon: 'chat', onClick: () => sim({ type: 'chat', comment: chat.value.trim() || t('สวัสดีครับ'), nickname: t('ผู้ทดสอบ') }),
      })));
    P.gifts = () => { if (testGift == null) picker.set(firstGift()); else picker.repaint(); };

    // ── system card ──
    const ovVal = h('span.tvxl-sys-v');
    const brVal = h('span.tvxl-sys-v');
    const sysCard = K.card({ icon: 'server', title: t('สถานะระบบ'), cls: 'tvxl-sys' },
      h('div.tvxl-sys-row', K.icon('layers'), h('span', t('เซิร์ฟเวอร์ Overlay')), ovVal),
      h('div.tvxl-sys-row', K.icon('gamepad'), h('span', t('เกมที่เชื่อมต่อ')), brVal));

    wrap.appendChild(h('div.tvxl-cols', h('div.tvxl-main', connCard, figs, logCard), h('div.tvxl-side', testCard, sysCard)));

    // ── painters ──
    // The figures change many times a second under a burst; an unchanged one is not rewritten.
    const put = (el, text) => { if (el.textContent !== text) el.textContent = text; };
    P.status = () => {
      const state = M.stateOf(st.status);
      const [text, kind] = CHIPS[state];
      chip.className = 'tvxl-chip' + (kind ? ' tvxl-chip-' + kind : '');
      chip.textContent = t(text);
      const name = M.tiktokName();
      desc.textContent = name ? '@' + name : t('ยังไม่ได้ตั้งชื่อ TikTok ในหน้าบัญชี');
      quietEl.textContent = M.quietLine(state);
      errEl.hidden = st.authed;
      errEl.textContent = st.helperError ? t('เปิดระบบไลฟ์ไม่สำเร็จ: ') + t(st.helperError) : t('กำลังเปิดระบบไลฟ์...');
      auto.set(st.settings.autoLive !== false);
      // Before the helper has answered there is nothing to report about its ports.
      const port = (/:(\d+)\/?$/.exec(st.overlayBase || '') || [])[1] || '8687';
      ovVal.textContent = !st.authed ? '—' : st.overlayOk ? '127.0.0.1:' + port : t('พอร์ตไม่ว่าง');
      ovVal.classList.toggle('err', st.authed && !st.overlayOk);
      const b = st.bridge;
      brVal.textContent = !st.authed ? '—' : b.ok ? t('{a} เกม · พอร์ต {b}', { a: b.games, b: b.port }) : t('พอร์ต {a} ถูกใช้อยู่', { a: b.port });
      brVal.classList.toggle('err', st.authed && !b.ok);
      P.clock();
    };
    P.conn = P.status;
    P.stats = () => {
      const s = st.stats || {};
      put(T.viewers.big, M.fmtNum(s.viewers));
      put(T.viewers.small, t('สูงสุด {a}', { a: M.fmtNum(s.peakViewers) }));
      put(T.diamonds.big, M.fmtNum(s.diamonds));
      put(T.diamonds.small, t('ของขวัญ {a} ชิ้น', { a: M.fmtNum(s.gifts) }));
      put(T.likes.big, M.fmtNum(s.likes));
      put(T.likes.small, t('แชท {a}', { a: M.fmtNum(s.chats) }));
      put(T.follows.big, M.fmtNum(s.follows));
      put(T.follows.small, t('แชร์ {a} · เข้าห้อง {b}', { a: M.fmtNum(s.shares), b: M.fmtNum(s.joins) }));
      P.clock();
    };
    P.clock = () => {
      const ms = M.streamMs();
      put(T.time.big, ms == null ? '0:00' : M.fmtDur(ms));
      const title = st.stats && typeof st.stats.title === 'string' ? st.stats.title : '';
      const on = M.stateOf(st.status) === 'connected';
      put(T.time.small, title || (on ? t('กำลังไลฟ์') : t('ยังไม่ได้ไลฟ์')));
      if (T.time.small.title !== title) T.time.small.title = title;
    };
    P.status();
    P.stats();
    fillLog();
    page.every(P.clock);
  }

  M.pages.live = { build };
})(window.TVXLive._);
