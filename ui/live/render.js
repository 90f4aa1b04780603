'use strict';
// Live module: the page registry, drawing a page into the launcher's element, and the batched
// repaint (kinds collected and handled together in the next animation frame).
(function (M) {
  const st = M.st;
  const K = M.kit;
  const h = K.h;

  // Pages plug in as files of their own: M.pages[name] = { build(wrap, page) }, where page has
  // `paint` (the painter table) and `every(fn)` (the page's 1-second timer).
  M.pages = M.pages || {};

  // Repaints are at most one per animation frame and, under a burst of helper events, at most
  // one per MIN_GAP_MS: drawing the log and figures sixty times a second costs far more than
  // the eye gains.
  // While the log takes in more than BURST_ROWS rows per repaint, repaints space out to
  // BURST_GAP_MS: rows then arrive far faster than anyone reads them, and each repaint draws at
  // most the newest rows the log keeps, so fewer repaints build far fewer rows.
  const MIN_GAP_MS = 100;
  const BURST_ROWS = 40;
  const BURST_GAP_MS = 400;
  let kinds = new Set();
  let frame = 0;
  let wait = 0;
  let lastFlush = -Infinity;
  let gap = MIN_GAP_MS;
  M.refresh = function (kind) {
    if (kind === 'win' && M.registerHotkeys) M.registerHotkeys();
    kinds.add(kind || 'all');
    if (frame || wait) return;
    const left = lastFlush + gap - performance.now();
    if (left > 0) wait = setTimeout(() => { wait = 0; frame = requestAnimationFrame(flush); }, left);
    else frame = requestAnimationFrame(flush);
  };

  function callPainter(table, kind) {
    let fn = table[kind];
    if (!fn && kind === 'conn') fn = table.status;
    if (typeof fn !== 'function') return;
    try { fn(); } catch (e) { console.error('[TVXLive] painter ' + kind + ' failed:', e); }
  }

  function flush() {
    frame = 0;
    lastFlush = performance.now();
    // Only the live page's log takes rows in (and empties the queue); elsewhere the queue just
    // holds the newest rows and says nothing about the repaints there.
    const queued = M.logQueue.length;
    const ks = kinds;
    kinds = new Set();
    const m = st.mounted;
    const tables = [];
    if (m && (ks.has('all') || (ks.has('presets') && m.page !== 'live'))) {
      renderPage(true);
    } else if (m) {
      tables.push(m.paint);
    }
    for (const d of K.dialogs) tables.push(d.paint);
    for (const k of ks) {
      if (k === 'all' || k === 'presets') continue;
      for (const table of tables) callPainter(table, k);
    }
    if (ks.has('presets') || ks.has('all')) for (const d of K.dialogs) callPainter(d.paint, 'presets');
    gap = queued > BURST_ROWS && M.logQueue.length === 0 ? BURST_GAP_MS : MIN_GAP_MS;
  }
  M.flushNow = () => { if (frame) { cancelAnimationFrame(frame); flush(); } };
  M.repaintPending = () => !!(frame || wait);

  function scroller(el) {
    for (let n = el; n; n = n.parentElement) if (n.scrollHeight > n.clientHeight && n.scrollTop > 0) return n;
    return null;
  }

  function renderPage(keepScroll) {
    const m = st.mounted;
    if (!m) return;
    const sc = keepScroll ? scroller(m.el) : null;
    const top = sc ? sc.scrollTop : 0;
    if (m.timer) { clearInterval(m.timer); m.timer = null; }
    m.paint = {};
    K.clear(m.el);
    for (const c of Array.from(m.el.classList)) if (c.startsWith('tvxl-page-')) m.el.classList.remove(c);
    m.el.classList.add('tvxl', 'tvxl-page-' + m.page);
    const wrap = h('div.tvxl-wrap');
    m.el.appendChild(wrap);
    const page = {
      name: m.page,
      ctx: m.ctx,
      paint: m.paint,
      every(fn) {
        if (m.timer) clearInterval(m.timer);
        m.timer = setInterval(() => { try { fn(); } catch (e) { console.error('[TVXLive] page timer failed:', e); } }, 1000);
      },
    };
    try {
      M.pages[m.page].build(wrap, page);
    } catch (e) {
      console.error('[TVXLive] page ' + m.page + ' failed:', e);
      wrap.appendChild(h('p.tvxl-error', M.errText(e)));
    }
    if (sc) sc.scrollTop = top;
  }
  M.renderPage = renderPage;

  M.mount = function (el, name, ctx) {
    if (!(el instanceof Element)) return;
    M.start();
    K.ensureSprite();
    const page = Object.prototype.hasOwnProperty.call(M.pages, name) ? name : 'live';
    if (st.mounted && st.mounted.el !== el) M.unmount();
    const prev = st.mounted;
    st.mounted = { el, page, ctx: ctx || {}, paint: {}, timer: prev ? prev.timer : null };
    renderPage(false);
    if (!M.reduced()) {
      el.classList.remove('tvxl-enter');
      void el.offsetWidth;
      el.classList.add('tvxl-enter');
    }
  };

  M.unmount = function () {
    const m = st.mounted;
    if (m && m.timer) clearInterval(m.timer);
    K.closeAll(true);
    st.mounted = null;
  };
})(window.TVXLive._);
