'use strict';
// The report's charts as plain inline SVG: a smooth line with its area, bars, and a donut with
// its legend. Values from the server are screened first (missing, negative, not a number or
// absurdly large become something drawable), so a chart never breaks or leaves its box.
// Entrances animate transform and opacity only and are skipped when motion is reduced.

var Charts = window.Charts = (function () {
  const MAX_VALUE = 1e12;
  let uid = 0;

  function clean(v) {
    const x = Number(v);
    if (!Number.isFinite(x) || x < 0) return 0;
    return Math.min(x, MAX_VALUE);
  }

  function niceMax(v) {
    const x = Number(v);
    if (!Number.isFinite(x) || x <= 0) return 1;
    const p = Math.pow(10, Math.floor(Math.log10(x)));
    for (const m of [1, 2, 2.5, 4, 5, 6, 8, 10]) if (m * p >= x) return m * p;
    return 10 * p;
  }

  // Number formatters are costly to build; charts format many values, so keep one per form.
  const formats = new Map();
  function fmtNum(v, dec) {
    const key = numLocale() + '|' + dec;
    if (!formats.has(key)) formats.set(key, new Intl.NumberFormat(numLocale(), { minimumFractionDigits: dec, maximumFractionDigits: dec }));
    return formats.get(key).format(v);
  }

  // A value in tick form: rounded when it is 10 or more or whole, else with `dec` decimals (one
  // unless the axis needs more).
  function tickText(v, unit, dec) {
    const t = v >= 10 || Number.isInteger(v) ? fmtNum(Math.round(v), 0) : fmtNum(v, dec || 1);
    return unit ? t + ' ' + unit : t;
  }
  // The decimals an axis step needs so that no two ticks read the same (0.05 needs two).
  function stepDecimals(step) {
    for (let d = 1; d < 4; d++) {
      const x = step * Math.pow(10, d);
      if (Math.abs(x - Math.round(x)) < 1e-6) return d;
    }
    return 4;
  }

  // Monotone cubic (Fritsch–Carlson) through points sorted by x; never overshoots.
  function smoothPath(pts) {
    const n = pts.length;
    if (n === 0) return '';
    const f = (v) => Math.round(v * 100) / 100;
    if (n === 1) return 'M' + f(pts[0][0]) + ',' + f(pts[0][1]);
    const dx = [], m = [];
    for (let i = 0; i < n - 1; i++) {
      dx.push(pts[i + 1][0] - pts[i][0]);
      m.push(dx[i] === 0 ? 0 : (pts[i + 1][1] - pts[i][1]) / dx[i]);
    }
    const t = [m[0]];
    for (let i = 1; i < n - 1; i++) t.push(m[i - 1] === 0 || m[i] === 0 || (m[i - 1] < 0) !== (m[i] < 0) ? 0 : (m[i - 1] + m[i]) / 2);
    t.push(m[n - 2]);
    for (let i = 0; i < n - 1; i++) {
      if (m[i] === 0) { t[i] = 0; t[i + 1] = 0; continue; }
      const a = t[i] / m[i], b = t[i + 1] / m[i];
      const s = a * a + b * b;
      if (s > 9) {
        const k = 3 / Math.sqrt(s);
        t[i] = k * a * m[i];
        t[i + 1] = k * b * m[i];
      }
    }
    let d = 'M' + f(pts[0][0]) + ',' + f(pts[0][1]);
    for (let i = 0; i < n - 1; i++) {
      const h3 = dx[i] / 3;
      d += 'C' + f(pts[i][0] + h3) + ',' + f(pts[i][1] + t[i] * h3) + ' '
        + f(pts[i + 1][0] - h3) + ',' + f(pts[i + 1][1] - t[i + 1] * h3) + ' '
        + f(pts[i + 1][0]) + ',' + f(pts[i + 1][1]);
    }
    return d;
  }

  function labelStep(n, width, left, gap) {
    return Math.ceil(n / Math.max(2, Math.floor((width - left) / gap)));
  }
  // Every k-th label and the last; a k-th label too close to the last one gives way.
  function showLabel(i, n, k) {
    if (i === n - 1) return true;
    return i % k === 0 && n - 1 - i >= k * 0.6;
  }

  function sizeOf(box, defW, minW, defH, minH) {
    return {
      w: Math.max(minW, Math.round(box.clientWidth) || defW),
      h: Math.max(minH, Math.round(box.clientHeight) || defH),
    };
  }

  // (line and bars name their height `h`; the DOM builder is only used outside them)
  function frame(box, w, ht) {
    clear(box);
    box.classList.add('chart');
    const svg = svgEl('svg', { viewBox: '0 0 ' + w + ' ' + ht, width: '100%', height: '100%', preserveAspectRatio: 'none', class: 'chart-svg' });
    const tip = h('div.chart-tip', { hidden: true });
    box.appendChild(svg);
    box.appendChild(tip);
    return { svg, tip };
  }

  function grid(svg, top, L, R, T, ph, w, unit, labelGap) {
    const g = svgEl('g', { class: 'chart-grid' });
    const dec = stepDecimals(top / 5);
    for (let s = 0; s <= 5; s++) {
      const v = (top / 5) * s;
      const y = T + ph - (v / top) * ph;
      g.appendChild(svgEl('line', { x1: L, x2: w - R, y1: y, y2: y }));
      const t = svgEl('text', { x: L - labelGap, y: y + 3.5, 'text-anchor': 'end', class: 'chart-tick' });
      t.textContent = tickText(v, unit, dec);
      g.appendChild(t);
    }
    svg.appendChild(g);
  }

  function showTip(box, tip, x, y, title, value) {
    clear(tip);
    tip.appendChild(h('b', String(title == null ? '' : title)));
    tip.appendChild(h('span', String(value == null ? '' : value)));
    tip.hidden = false;
    const bw = box.clientWidth || 0;
    const tw = tip.offsetWidth || 0;
    const left = Math.max(0, Math.min(x - tw / 2, Math.max(0, bw - tw)));
    tip.style.transform = 'translate(' + Math.round(left) + 'px,' + Math.round(Math.max(0, y - (tip.offsetHeight || 0) - 10)) + 'px)';
  }

  // What line and bars share: the screened values, the size, the frame, the axis and its grid.
  function plotBase(box, data, o, size, m, headroom, labelGap) {
    const list = Array.isArray(data) ? data : [];
    const vals = list.map((d) => clean(d && d.value));
    const { w, h } = sizeOf(box, size[0], size[1], size[2], size[3]);
    const { svg, tip } = frame(box, w, h);
    const top = niceMax(Math.max(0, ...vals) * headroom);
    grid(svg, top, m.L, m.R, m.T, h - m.T - m.B, w, o.unit || '', labelGap);
    return { list, vals, n: vals.length, w, h, pw: w - m.L - m.R, ph: h - m.T - m.B, id: ++uid, svg, tip, top };
  }

  function line(box, data, opts) {
    const o = opts || {};
    const L = 46, R = 14, T = 16, B = 28;
    const { list, vals, n, w, h, pw, ph, id, svg, tip, top } = plotBase(box, data, o, [600, 300, 210, 140], { L, R, T, B }, 1.12, 10);
    const xs = vals.map((_, i) => (n === 1 ? L + pw / 2 : L + (i * pw) / (n - 1)));
    const ys = vals.map((v) => T + ph - (v / top) * ph);

    const k = labelStep(n, w, 46, 70);
    const axis = svgEl('g', { class: 'chart-axis' });
    for (let i = 0; i < n; i++) {
      if (!showLabel(i, n, k)) continue;
      const t = svgEl('text', { x: xs[i], y: h - 8, 'text-anchor': n === 1 ? 'middle' : i === 0 ? 'start' : i === n - 1 ? 'end' : 'middle' });
      t.textContent = String((list[i] && list[i].label) == null ? '' : list[i].label);
      axis.appendChild(t);
    }
    svg.appendChild(axis);

    const defs = svgEl('defs');
    const grad = svgEl('linearGradient', { id: 'tvxc-g' + id, x1: 0, y1: 0, x2: 0, y2: 1 });
    grad.appendChild(svgEl('stop', { offset: '0', 'stop-color': 'var(--accent)', 'stop-opacity': '.55' }));
    grad.appendChild(svgEl('stop', { offset: '1', 'stop-color': 'var(--accent)', 'stop-opacity': '0' }));
    const clip = svgEl('clipPath', { id: 'tvxc-c' + id });
    const clipRect = svgEl('rect', { x: 0, y: 0, width: w, height: h });
    clip.appendChild(clipRect);
    defs.appendChild(grad);
    defs.appendChild(clip);
    svg.appendChild(defs);

    const pts = xs.map((x, i) => [x, ys[i]]);
    const curve = smoothPath(pts);
    const plot = svgEl('g', { 'clip-path': 'url(#tvxc-c' + id + ')' });
    if (n >= 2) {
      const bottom = T + ph;
      plot.appendChild(svgEl('path', {
        class: 'chart-area', fill: 'url(#tvxc-g' + id + ')',
        d: curve + 'L' + xs[n - 1] + ',' + bottom + 'L' + xs[0] + ',' + bottom + 'Z',
      }));
      plot.appendChild(svgEl('path', { class: 'chart-line', d: curve }));
    }
    svg.appendChild(plot);

    const guide = svgEl('line', { class: 'chart-guide', y1: T, y2: T + ph, x1: -10, x2: -10, visibility: 'hidden' });
    svg.appendChild(guide);
    const dots = svgEl('g', { class: 'chart-dots' });
    const many = n > 31;
    const dotEls = many ? [] : xs.map((x, i) => {
      const c = svgEl('circle', { cx: x, cy: ys[i], r: 4.5 });
      dots.appendChild(c);
      return c;
    });
    const hotDot = many ? svgEl('circle', { r: 4.5, cx: -10, cy: -10, visibility: 'hidden', class: 'hot' }) : null;
    if (hotDot) dots.appendChild(hotDot);
    svg.appendChild(dots);

    if (!reduced()) {
      clipRect.style.transformOrigin = '0 0';
      try {
        clipRect.animate([{ transform: 'scaleX(0)' }, { transform: 'scaleX(1)' }], { duration: 1100, easing: 'cubic-bezier(.16,1,.3,1)', fill: 'backwards' });
      } catch (_) { /* no animation support */ }
      svg.classList.add('anim');
    }

    let hot = -1;
    const fmt = (i) => (typeof o.tipFmt === 'function' ? o.tipFmt(vals[i], list[i]) : tickText(vals[i], o.unit || ''));
    const highlight = (i) => {
      if (i < 0 || i >= n) return;
      if (hot >= 0 && dotEls[hot]) dotEls[hot].classList.remove('hot');
      hot = i;
      if (dotEls[i]) dotEls[i].classList.add('hot');
      if (hotDot) { hotDot.setAttribute('cx', xs[i]); hotDot.setAttribute('cy', ys[i]); hotDot.setAttribute('visibility', 'visible'); }
      guide.setAttribute('x1', xs[i]);
      guide.setAttribute('x2', xs[i]);
      guide.setAttribute('visibility', 'visible');
      const sx = (box.clientWidth || w) / w, sy = (box.clientHeight || h) / h;
      const d = list[i] || {};
      showTip(box, tip, xs[i] * sx, ys[i] * sy, d.tip != null ? d.tip : d.label, fmt(i));
    };
    svg.addEventListener('pointermove', (e) => {
      if (!n) return;
      const r = svg.getBoundingClientRect();
      const x = ((e.clientX - r.left) / (r.width || 1)) * w;
      let best = 0;
      for (let i = 1; i < n; i++) if (Math.abs(xs[i] - x) < Math.abs(xs[best] - x)) best = i;
      highlight(best);
    });
    let maxI = -1;
    vals.forEach((v, i) => { if (v > 0 && (maxI < 0 || v > vals[maxI])) maxI = i; });
    if (maxI >= 0) {
      if (reduced()) highlight(maxI);
      else setTimeout(() => { if (svg.isConnected && hot < 0) highlight(maxI); }, 900);
    }
    box.highlight = highlight;
    return svg;
  }

  function bars(box, data, opts) {
    const o = opts || {};
    const L = 42, R = 8, T = 22, B = 26;
    const { list, vals, n, w, h, pw, ph, id, svg, tip, top } = plotBase(box, data, o, [400, 260, 210, 140], { L, R, T, B }, 1.1, 8);
    const defs = svgEl('defs');
    const grad = svgEl('linearGradient', { id: 'tvxc-b' + id, x1: 0, y1: 0, x2: 0, y2: 1 });
    grad.appendChild(svgEl('stop', { offset: '0', 'stop-color': 'var(--accent)' }));
    grad.appendChild(svgEl('stop', { offset: '1', 'stop-color': 'var(--accent-2)' }));
    defs.appendChild(grad);
    svg.appendChild(defs);

    const slot = n ? pw / n : pw;
    // Never wider than its slot, so many bars still stay inside the plot.
    const bw = Math.min(Math.max(slot * 0.66, 3), 46, slot);
    const rx = Math.min(6, bw / 3);
    const k = labelStep(n, w, 42, 56);
    const g = svgEl('g', { class: 'chart-bars' });
    const axis = svgEl('g', { class: 'chart-axis' });
    const texts = svgEl('g', { class: 'chart-vals' });
    const anim = !reduced();
    const fmtVal = (i) => (typeof o.valFmt === 'function' ? o.valFmt(vals[i], list[i]) : tickText(vals[i], ''));
    const fmtTip = (i) => (typeof o.tipFmt === 'function' ? o.tipFmt(vals[i], list[i]) : tickText(vals[i], o.unit || ''));
    for (let i = 0; i < n; i++) {
      const cx = L + slot * i + slot / 2;
      const bh = (vals[i] / top) * ph;
      const y = T + ph - bh;
      const r = svgEl('rect', { x: cx - bw / 2, y, width: bw, height: bh, rx: Math.min(rx, bh / 2), fill: 'url(#tvxc-b' + id + ')' });
      if (anim) {
        r.style.transformBox = 'fill-box';
        r.style.transformOrigin = '50% 100%';
        try { r.animate([{ transform: 'scaleY(0)' }, { transform: 'scaleY(1)' }], { duration: 800, delay: 45 * i, easing: 'cubic-bezier(.16,1,.3,1)', fill: 'backwards' }); } catch (_) { /* none */ }
      }
      r.addEventListener('pointerenter', () => {
        const sx = (box.clientWidth || w) / w, sy = (box.clientHeight || h) / h;
        const d = list[i] || {};
        showTip(box, tip, cx * sx, y * sy, d.tip != null ? d.tip : d.label, fmtTip(i));
      });
      r.addEventListener('pointerleave', () => { tip.hidden = true; });
      g.appendChild(r);
      if (n <= 16 && vals[i] > 0) {
        const t = svgEl('text', { x: cx, y: Math.max(10, y - 6), 'text-anchor': 'middle' });
        t.textContent = String(fmtVal(i));
        texts.appendChild(t);
      }
      if (showLabel(i, n, k)) {
        const t = svgEl('text', { x: cx, y: h - 8, 'text-anchor': 'middle' });
        t.textContent = String((list[i] && list[i].label) == null ? '' : list[i].label);
        axis.appendChild(t);
      }
    }
    svg.appendChild(g);
    svg.appendChild(texts);
    svg.appendChild(axis);
    if (anim) {
      try { texts.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 300, delay: 800 + 45 * n, fill: 'backwards' }); } catch (_) { /* none */ }
    }
    return svg;
  }

  function donut(parts, centre, sub) {
    const list = (Array.isArray(parts) ? parts : []).map((p) => ({
      label: p && p.label != null ? String(p.label) : '',
      value: clean(p && p.value),
      color: p && typeof p.color === 'string' && /^#[0-9a-fA-F]{3,8}$/.test(p.color) ? p.color : '#8b8b97',
      pc: p && p.pc != null ? String(p.pc) : '',
    }));
    const total = list.reduce((s, p) => s + p.value, 0) || 1;
    const R = 70, C = 2 * Math.PI * R;
    const svg = svgEl('svg', { viewBox: '0 0 190 190', class: 'donut-svg' });
    svg.appendChild(svgEl('circle', { cx: 95, cy: 95, r: R, class: 'donut-bg' }));
    const segs = [];
    // Drawn from 12 o'clock clockwise: the group turns, the segments only fade and scale.
    const turn = svgEl('g', { transform: 'rotate(-90 95 95)' });
    svg.appendChild(turn);
    let offset = 0;
    const anim = !reduced();
    list.forEach((p, i) => {
      const len = (p.value / total) * C;
      const c = svgEl('circle', {
        cx: 95, cy: 95, r: R, fill: 'none', stroke: p.color, 'stroke-width': 26,
        'stroke-dasharray': Math.max(0, len - 2).toFixed(2) + ' ' + C.toFixed(2),
        'stroke-dashoffset': (-offset).toFixed(2), class: 'donut-seg',
      });
      if (anim) {
        c.style.transformBox = 'view-box';
        c.style.transformOrigin = '50% 50%';
        try { c.animate([{ opacity: 0, scale: '.86' }, { opacity: 1, scale: '1' }], { duration: 700, delay: 90 * i, easing: 'cubic-bezier(.16,1,.3,1)', fill: 'backwards' }); } catch (_) { /* none */ }
      }
      offset += len;
      segs.push(c);
      turn.appendChild(c);
    });
    const el = h('div.donut', svg, h('div.donut-mid', h('b', String(centre == null ? '' : centre)), h('small', String(sub == null ? '' : sub))));
    const legend = h('div.legend');
    list.forEach((p, i) => {
      const row = h('div.legend-row',
        h('i.legend-dot', { style: { background: p.color, boxShadow: '0 0 10px ' + p.color } }),
        h('span.legend-label', p.label), h('small', p.pc));
      row.addEventListener('pointerenter', () => segs.forEach((s, j) => { s.style.opacity = j === i ? '1' : '.3'; }));
      row.addEventListener('pointerleave', () => segs.forEach((s) => { s.style.opacity = ''; }));
      legend.appendChild(row);
    });
    return { el, legend };
  }

  return { line, bars, donut, niceMax, smoothPath, tickText, clean, fmtNum };
})();
