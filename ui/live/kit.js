'use strict';
// Live module: the live pages' own widget kit (element builder, icons, buttons, switches,
// fields, cards, dialogs with their own stack, gift picker and gift window, action chips, word
// tags, hotkey field, file and image picking). Viewer and server text is only ever a text node.
(function (M) {
  const isObj = M.isObj;
  const t = (s, v) => M.t(s, v);
  const K = M.kit = {};

  // ── element builder ──
  const NEVER = { innerHTML: 1, outerHTML: 1, insertAdjacentHTML: 1, srcdoc: 1 };
  function add(el, kids) {
    for (const k of kids) {
      if (k == null || k === false) continue;
      if (Array.isArray(k)) add(el, k);
      else if (k instanceof Node) el.appendChild(k);
      else el.appendChild(document.createTextNode(String(k)));
    }
    return el;
  }
  // h('div.tvxl-x.tvxl-y', {props}, ...children)
  function h(tag, props, ...kids) {
    const parts = String(tag).split('.');
    const el = document.createElement(parts[0] || 'div');
    for (const c of parts.slice(1)) if (c) el.classList.add(c);
    if (!isObj(props) || props instanceof Node) { kids.unshift(props); props = null; }
    if (props) {
      for (const key of Object.keys(props)) {
        const v = props[key];
        if (v == null || v === false || NEVER[key]) continue;
        if (key === 'class') String(v).split(/\s+/).forEach((c) => c && el.classList.add(c));
        else if (key === 'text') el.textContent = String(v);
        else if (key === 'style') {
          for (const sk of Object.keys(v)) {
            if (v[sk] == null) continue;
            if (sk.startsWith('--')) el.style.setProperty(sk, String(v[sk])); else el.style[sk] = v[sk];
          }
        } else if (key === 'data') {
          for (const dk of Object.keys(v)) if (v[dk] != null) el.dataset[dk] = String(v[dk]);
        } else if (key.startsWith('on') && typeof v === 'function') {
          el.addEventListener(key.slice(2).toLowerCase(), v);
        } else if (['value', 'checked', 'disabled', 'type', 'placeholder', 'maxLength', 'min', 'max', 'step',
          'rows', 'title', 'tabIndex', 'href', 'src', 'alt', 'accept', 'selected', 'multiple', 'id', 'name',
          'readOnly', 'loading', 'draggable'].indexOf(key) >= 0) {
          el[key] = v;
        } else {
          el.setAttribute(key, v === true ? '' : String(v));
        }
      }
    }
    return add(el, kids);
  }
  K.h = h;
  K.append = (el, ...kids) => add(el, kids);
  K.clear = (el) => { while (el && el.firstChild) el.removeChild(el.firstChild); return el; };
  // Pictures from the stream (viewers' avatars, gift pictures): only https addresses on
  // TikTok's picture hosts, as the host configures them (patterns "https://*.tiktokcdn.com" or
  // one origin); anything else, a local or private address above all, gives null and the
  // caller shows its placeholder. A viewer's crafted profile must never make this machine send
  // requests to its own services.
  const PICTURE_HOSTS = ['https://*.tiktokcdn.com', 'https://*.tiktokcdn-us.com', 'https://*.tiktokcdn-eu.com',
    'https://*.ibyteimg.com', 'https://*.muscdn.com'];
  const pictureHosts = () => {
    const cfg = window.__TVX_HOST__ && window.__TVX_HOST__.config;
    const list = cfg && Array.isArray(cfg.tiktokImageHosts) ? cfg.tiktokImageHosts.filter((x) => typeof x === 'string') : null;
    return list && list.length ? list : PICTURE_HOSTS;
  };
  const hostMatches = (u, pattern) => {
    const m = /^https:\/\/(\*\.)?([a-z0-9.-]+(?::\d+)?)$/i.exec(pattern);
    if (!m) return false;
    const want = m[2].toLowerCase();
    return m[1] ? u.hostname.endsWith('.' + want) && !u.port : u.host === want;
  };
  K.safeImg = (url) => {
    if (typeof url !== 'string' || !url || url.length > 2048) return null;
    let u;
    try { u = new URL(url); } catch (_) { return null; }
    if (u.protocol !== 'https:' || u.username || u.password) return null;
    return pictureHosts().some((p) => hostMatches(u, p)) ? u.href : null;
  };
  // A picture from the stream (as K.safeImg allows it) that gives way to `fallback()` — a gift
  // box, a viewer's initial — when there is no address or the picture fails to load.
  K.pic = (tag, url, fallback, props) => {
    const src = K.safeImg(url);
    if (!src) return fallback();
    const img = h(tag, Object.assign({ src, alt: '' }, props || {}));
    img.addEventListener('error', () => { if (img.parentNode) img.replaceWith(fallback()); }, { once: true });
    return img;
  };
  // The first letter of a name, as a stand-in for a viewer's picture.
  K.initial = (name, tag) => {
    const first = Array.from(String(name || '').trim())[0] || '?';
    return h((tag || 'span') + '.tvxl-initial', { 'aria-hidden': 'true' }, first.toLocaleUpperCase());
  };
  K.giftPic = (g, tag, props) => K.pic(tag || 'img', g && g.icon, () => K.icon('gift'), props);

  // ── icons: one hidden sprite, inserted once ──
  const P = {
    plus: 'M12 5v14M5 12h14', edit: 'M4 20h4L19 9l-4-4L4 16zM14 6l4 4', trash: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13',
    copy: 'M8 8h12v12H8zM16 8V4H4v12h4', play: 'M7 4v16l13-8z', stop: 'M6 6h12v12H6z', bolt: 'M13 2 4 14h7l-1 8 9-12h-7z',
    eye: 'M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12zM12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z',
    eyeoff: 'M3 3l18 18M10.6 5.1A10 10 0 0 1 12 5c6.5 0 10 7 10 7a17 17 0 0 1-3.2 4M6.6 6.6A17 17 0 0 0 2 12s3.5 7 10 7a9.6 9.6 0 0 0 5.4-1.6',
    up: 'm6 15 6-6 6 6', down: 'm6 9 6 6 6-6', x: 'M6 6l12 12M18 6 6 18', minus: 'M5 12h14', check: 'm5 12.5 4.5 4.5L19 7.5',
    search: 'M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zM20 20l-4-4',
    live: 'M12 9.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5zM7.8 7.8a6 6 0 0 0 0 8.4M16.2 7.8a6 6 0 0 1 0 8.4M4.9 4.9a10 10 0 0 0 0 14.2M19.1 4.9a10 10 0 0 1 0 14.2',
    users: 'M9 4.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7zM2.5 20a6.5 6.5 0 0 1 13 0M16 4.5a3.5 3.5 0 0 1 0 7M18 14a6 6 0 0 1 3.5 6',
    gem: 'M6 3h12l4 6-10 12L2 9zM2 9h20M9 3 7.5 9 12 21l4.5-12L15 3', heart: 'M12 20s-8-5-8-11a4.5 4.5 0 0 1 8-2.8A4.5 4.5 0 0 1 20 9c0 6-8 11-8 11z',
    userplus: 'M10 4a4 4 0 1 0 0 8 4 4 0 0 0 0-8zM3 21a7 7 0 0 1 14 0M19 8v6M16 11h6',
    clock: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7v5l3 2', chat: 'M4 5h16v11H9l-5 4z',
    share: 'M15 5l5 5-5 5M20 10H9a5 5 0 0 0-5 5v4', gift: 'M3 9h18v4H3zM5 13v8h14v-8M12 9v12M12 9S10 4 7.5 4a2 2 0 0 0 0 5M12 9s2-5 4.5-5a2 2 0 0 1 0 5',
    gamepad: 'M7 8h10a5 5 0 0 1 4.8 6.3l-.6 2.3a2.5 2.5 0 0 1-4.2 1.1L15 16H9l-2 1.7a2.5 2.5 0 0 1-4.2-1.1l-.6-2.3A5 5 0 0 1 7 8zM8 11v3M6.5 12.5h3',
    layers: 'm12 3 9 5-9 5-9-5zm-9 10 9 5 9-5', mic: 'M9 3h6v11H9zM5 11a7 7 0 0 0 14 0M12 18v3',
    trophy: 'M7 4h10v5a5 5 0 0 1-10 0zM7 6H4a3 3 0 0 0 3 4M17 6h3a3 3 0 0 1-3 4M12 14v4M8 21h8',
    coin: 'M12 3a8 9 0 1 0 0 18 8 9 0 0 0 0-18zM12 7v10', target: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8z',
    gavel: 'm14 4 6 6M11 7l6 6M12.5 5.5l-5 5M4 20l7-7', sparkle: 'M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z',
    wheel: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 3v18M3 12h18M5.6 5.6l12.8 12.8M18.4 5.6 5.6 18.4',
    key: 'M8 11a4 4 0 1 0 0 8 4 4 0 0 0 0-8zM11 12l9-9M16 7l3 3', cube: 'm12 3 8 4.5v9L12 21l-8-4.5v-9zM4 7.5l8 4.5 8-4.5M12 12v9',
    upload: 'M12 16V4M7 9l5-5 5 5M4 20h16', download: 'M12 3v12M7 10l5 5 5-5M4 20h16',
    refresh: 'M20 11a8 8 0 0 0-14.6-4.6L4 8M4 4v4h4M4 13a8 8 0 0 0 14.6 4.6L20 16M20 20v-4h-4',
    volume: 'M4 9h4l5-4v14l-5-4H4zM16.5 8.5a5 5 0 0 1 0 7', music: 'M9 18V5l11-2v13M9 18a3 3 0 1 1-6 0 3 3 0 0 1 6 0zM20 16a3 3 0 1 1-6 0 3 3 0 0 1 6 0z',
    scissors: 'M6 4a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM6 14a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM8.5 8.5 20 20M8.5 15.5 20 4',
    folder: 'M3 6h6l2 2h10v11H3z', link: 'M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7L12 6.3M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1',
    skip: 'M5 5v14l10-7zM19 5v14', robot: 'M5 8h14v11H5zM12 4v4M9 13h.01M15 13h.01M9 16h6',
    grid: 'M3 3h7v7H3zM14 3h7v7h-7zM3 14h7v7H3zM14 14h7v7h-7z', info: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 11v6M12 7.5h.01',
    alert: 'M12 3 2 20h20zM12 10v4.5M12 17.5h.01', server: 'M4 4h16v7H4zM4 13h16v7H4zM8 7.5h.01M8 16.5h.01',
  };
  K.ICONS = Object.keys(P);
  const SVG = 'http://www.w3.org/2000/svg';
  function ensureSprite() {
    if (document.getElementById('tvxl-sprite')) return;
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('id', 'tvxl-sprite');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('width', '0');
    svg.setAttribute('height', '0');
    svg.style.position = 'absolute';
    for (const name of K.ICONS) {
      const sym = document.createElementNS(SVG, 'symbol');
      sym.setAttribute('id', 'tvxl-i-' + name);
      sym.setAttribute('viewBox', '0 0 24 24');
      const path = document.createElementNS(SVG, 'path');
      path.setAttribute('d', P[name]);
      for (const [k, v] of [['fill', 'none'], ['stroke', 'currentColor'], ['stroke-width', '1.8'], ['stroke-linecap', 'round'], ['stroke-linejoin', 'round']]) path.setAttribute(k, v);
      sym.appendChild(path);
      svg.appendChild(sym);
    }
    (document.body || document.documentElement).appendChild(svg);
  }
  K.ensureSprite = ensureSprite;
  K.icon = function (name) {
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('class', 'tvxl-ic');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('viewBox', '0 0 24 24');
    const use = document.createElementNS(SVG, 'use');
    use.setAttribute('href', '#tvxl-i-' + name);
    svg.appendChild(use);
    return svg;
  };

  // ── controls ──
  // btn({label, icon, kind: primary|ghost|danger|gold, small, sfx, title, onClick})
  K.btn = function (o) {
    const b = h('button.tvxl-btn', {
      type: 'button',
      class: [o.kind ? 'tvxl-btn-' + o.kind : '', o.small ? 'tvxl-btn-sm' : '', o.cls || ''].join(' '),
      title: o.title || null,
      disabled: !!o.disabled,
    }, o.icon ? K.icon(o.icon) : null, o.label != null ? h('span', String(o.label)) : null);
    b.addEventListener('pointerenter', () => { if (!b.disabled) M.sfx('hover'); });
    b.addEventListener('click', (e) => {
      if (b.disabled) return;
      if (o.sfx !== 'none') M.sfx(o.sfx || 'click');
      if (typeof o.onClick === 'function') o.onClick(e, b);
    });
    b.busy = (on) => { b.classList.toggle('tvxl-busy', !!on); b.disabled = !!on; };
    return b;
  };
  K.sw = function (on, onChange) {
    let state = !!on;
    const el = h('button.tvxl-switch', { type: 'button', role: 'switch' }, h('i'));
    const paint = () => { el.classList.toggle('on', state); el.setAttribute('aria-checked', state ? 'true' : 'false'); };
    paint();
    el.addEventListener('click', () => { state = !state; paint(); M.sfx('toggle'); if (onChange) onChange(state); });
    el.set = (v) => { state = !!v; paint(); };
    return el;
  };
  K.field = (label, control, hint) => h('label.tvxl-field', label ? h('span.tvxl-label', label) : null, control, hint ? h('small.tvxl-hint', hint) : null);
  // input({value, type: text|number, placeholder, max, maxLength, live, onChange})
  K.input = function (o) {
    const el = h('input.tvxl-input', {
      type: o.type || 'text', value: o.value == null ? '' : String(o.value), placeholder: o.placeholder || null,
      maxLength: o.maxLength || null, min: o.min != null ? o.min : null, max: o.max != null ? o.max : null,
    });
    // With `clamp` the field shows the value that is kept, not the one typed.
    const report = () => {
      if (!o.onChange) return;
      let v = o.type === 'number' ? (el.value === '' ? '' : Number(el.value)) : el.value;
      if (o.clamp) {
        v = o.clamp(v);
        if (!o.live && String(v) !== el.value) el.value = String(v);
      }
      o.onChange(v);
    };
    el.addEventListener(o.live ? 'input' : 'change', report);
    return el;
  };
  K.textarea = (o) => {
    const el = h('textarea.tvxl-input', { rows: o.rows || 4, placeholder: o.placeholder || null, maxLength: o.maxLength || null });
    el.value = o.value || '';
    el.addEventListener('change', () => o.onChange && o.onChange(el.value));
    return el;
  };
  K.select = (options, value, onChange) => {
    const el = h('select.tvxl-input', options.map((op) => h('option', { value: op.value, selected: op.value === value }, op.label)));
    el.addEventListener('change', () => { M.sfx('click'); if (onChange) onChange(el.value); });
    return el;
  };
  K.seg = function (options, value, onChange) {
    const el = h('div.tvxl-seg', { role: 'group' });
    for (const op of options) {
      const b = h('button', { type: 'button', class: op.value === value ? 'on' : null, data: { v: op.value } }, op.label);
      b.addEventListener('click', () => {
        for (const x of el.children) x.classList.toggle('on', x === b);
        M.sfx('click');
        if (onChange) onChange(op.value);
      });
      el.appendChild(b);
    }
    return el;
  };
  K.chip = (text, kind) => h('span.tvxl-chip', { class: kind ? 'tvxl-chip-' + kind : null }, text);
  K.slider = function (o) {
    const lab = h('span.tvxl-slider-v', o.format ? o.format(o.value) : String(o.value));
    const r = h('input.tvxl-range', { type: 'range', min: o.min, max: o.max, step: o.step || 1, value: o.value });
    const pct = () => ((Number(r.value) - o.min) / ((o.max - o.min) || 1)) * 100;
    const paint = () => { r.style.setProperty('--p', pct() + '%'); lab.textContent = o.format ? o.format(Number(r.value)) : r.value; };
    paint();
    r.addEventListener('input', paint);
    r.addEventListener('change', () => o.onChange && o.onChange(Number(r.value)));
    return h('div.tvxl-slider', r, lab);
  };
  // card({icon, title, desc, right, news, cls}, ...body)
  K.card = function (o, ...body) {
    const head = o.title || o.icon ? h('div.tvxl-card-h',
      o.icon ? h('span.tvxl-tile', K.icon(o.icon)) : null,
      h('div.tvxl-card-t', h('h3', o.title || ''), o.desc ? h('p', o.desc) : null),
      o.right ? h('div.tvxl-card-r', o.right) : null) : null;
    return h('section.tvxl-card', { class: o.cls || null, data: o.news ? { news: o.news } : null }, head, h('div.tvxl-card-b', body));
  };
  K.pageHead = (eyebrow, title, sub, right) => h('header.tvxl-head',
    h('div', h('div.tvxl-eyebrow', eyebrow), h('h1.tvxl-title', title), sub ? h('p.tvxl-sub', sub) : null),
    right ? h('div.tvxl-head-r', right) : null);
  K.empty = (iconName, text) => h('div.tvxl-empty', K.icon(iconName), h('p', text));
  K.copy = async function (text) {
    try {
      await navigator.clipboard.writeText(String(text));
    } catch (_) {
      const ta = h('textarea', { style: { position: 'fixed', opacity: '0' } });
      ta.value = String(text);
      document.body.appendChild(ta);
      ta.select();
      try { document.execCommand('copy'); } catch (__) { /* nothing more to try */ }
      ta.remove();
    }
    M.toast(t('คัดลอกแล้ว'), 'ok');
  };

  // ── dialogs: the module's own stack ──
  const stack = [];
  K.dialogs = stack;
  // dialog({title, body, foot: [buttons], wide, cls, dismissible, silent, noFocus, onClose})
  K.dialog = function (o) {
    ensureSprite();
    const box = h('div.tvxl-dlg', { class: [o.wide ? 'tvxl-dlg-wide' : '', o.cls || ''].join(' '), role: 'dialog', 'aria-modal': 'true' });
    const back = h('div.tvxl-backdrop', box);
    const d = { el: box, back, closed: false, paint: {}, close: null };
    d.close = (silent) => {
      if (d.closed) return;
      d.closed = true;
      const i = stack.indexOf(d);
      if (i >= 0) stack.splice(i, 1);
      if (!silent) M.sfx('close');
      if (typeof o.onClose === 'function') { try { o.onClose(); } catch (_) { /* ignored */ } }
      back.classList.add('out');
      if (M.reduced()) back.remove(); else setTimeout(() => back.remove(), 180);
    };
    box.appendChild(h('div.tvxl-dlg-h', h('h3', o.title || ''),
      h('button.tvxl-x', { type: 'button', title: t('ปิด'), onClick: () => d.close() }, K.icon('x'))));
    const body = h('div.tvxl-dlg-b', o.body || null);
    box.appendChild(body);
    d.body = body;
    if (o.foot && o.foot.length) box.appendChild(h('div.tvxl-dlg-f', o.foot));
    if (o.dismissible !== false) back.addEventListener('pointerdown', (e) => { if (e.target === back) d.close(); });
    document.body.appendChild(back);
    stack.push(d);
    M.sfx('open');
    if (!o.noFocus) {
      // Deferred past the opening animation; a field the user (or a dialog above) has focused by
      // then keeps the focus, or the first keys typed into it would land in another field.
      const before = document.activeElement;
      setTimeout(() => {
        if (d.closed || stack[stack.length - 1] !== d || document.activeElement !== before) return;
        const f = box.querySelector('input:not([type=range]):not([type=hidden]):not([type=file]), textarea, select');
        if (f) f.focus();
      }, 30);
    }
    return d;
  };
  K.closeAll = (silent) => { for (const d of stack.slice().reverse()) d.close(silent); };
  // Escape closes the topmost dialog first, before any other handler.
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !stack.length) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    stack[stack.length - 1].close();
  }, true);

  // With a title the text goes into the body; without one the text is the title.
  K.confirm = function (text, okLabel, danger, title) {
    return new Promise((resolve) => {
      let answer = false;
      const d = K.dialog({
        title: title || text, body: title ? h('p.tvxl-confirm-text', text) : null, noFocus: true,
        onClose: () => resolve(answer),
        foot: [
          K.btn({ label: t('ยกเลิก'), kind: 'ghost', onClick: () => d.close() }),
          K.btn({ label: okLabel || t('ยืนยัน'), kind: danger ? 'danger' : 'primary', onClick: () => { answer = true; d.close(true); } }),
        ],
      });
    });
  };
  K.prompt = function (title, label, value) {
    return new Promise((resolve) => {
      let answer = null;
      const inp = h('input.tvxl-input', { type: 'text', maxLength: 60, value: value || '' });
      const accept = () => {
        const v = inp.value.trim();
        if (!v) { inp.focus(); return; }
        answer = v;
        d.close(true);
      };
      inp.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); accept(); } });
      const d = K.dialog({
        title, body: K.field(label, inp), onClose: () => resolve(answer),
        foot: [K.btn({ label: t('ยกเลิก'), kind: 'ghost', onClick: () => d.close() }), K.btn({ label: t('บันทึก'), kind: 'primary', onClick: accept })],
      });
    });
  };

  // ── gifts ──
  K.GP_BANDS = [
    { key: 'all', label: 'ทั้งหมด', from: 0, to: Infinity },
    { key: '1', label: '1', from: 1, to: 1 },
    { key: '2-99', label: '2–99', from: 2, to: 99 },
    { key: '100-299', label: '100–299', from: 100, to: 299 },
    { key: '300-999', label: '300–999', from: 300, to: 999 },
    { key: '1000-4999', label: '1,000–4,999', from: 1000, to: 4999 },
    { key: '5000+', label: '5,000+', from: 5000, to: Infinity },
  ];
  K.giftName = (g) => (!g ? '' : (M.lang() === 'th' && g.name_th ? g.name_th : g.name));
  K.sortedGifts = () => M.st.gifts.slice().sort((a, b) => a.cost - b.cost || String(a.name).localeCompare(String(b.name)));
  // Pure filter of the gift window: band when the query is empty, else the query decides.
  K.filterGifts = function (gifts, band, query) {
    const q = String(query || '').trim().toLowerCase();
    if (!q) {
      const b = K.GP_BANDS.find((x) => x.key === band) || K.GP_BANDS[0];
      return gifts.filter((g) => g.cost >= b.from && g.cost <= b.to);
    }
    let m = /^(\d+)\s*-\s*(\d+)$/.exec(q);
    if (m) { const lo = +m[1]; const hi = +m[2]; return gifts.filter((g) => g.cost >= lo && g.cost <= hi); }
    m = /^(>=|<=|>|<)\s*(\d+)$/.exec(q);
    if (m) {
      const n = +m[2];
      const f = { '>=': (c) => c >= n, '<=': (c) => c <= n, '>': (c) => c > n, '<': (c) => c < n }[m[1]];
      return gifts.filter((g) => f(g.cost));
    }
    if (/^\d+$/.test(q)) return gifts.filter((g) => g.cost === +q || String(g.id) === q);
    return gifts.filter((g) => String(g.name).toLowerCase().includes(q) || String(g.name_th || '').toLowerCase().includes(q));
  };
  K.giftLabel = function (g, id) {
    return h('span.tvxl-giftlabel', K.giftPic(g, 'img', { loading: 'lazy' }),
      h('span', g ? K.giftName(g) : 'ID ' + id));
  };
  // giftPicker({value: gift id, placeholder, title, onPick(gift)})
  K.giftPicker = function (o) {
    let cur = o.value == null ? null : String(o.value);
    const el = h('button.tvxl-giftpick', { type: 'button', data: { news: 'gift:window' } });
    const paint = () => {
      K.clear(el);
      const g = M.st.gifts.find((x) => String(x.id) === cur);
      if (g) {
        el.append(K.giftPic(g), h('span.tvxl-gp-name', K.giftName(g)),
          h('span.tvxl-gp-cost', K.icon('coin'), M.fmtNum(g.cost)));
      } else if (cur) {
        el.append(h('span.tvxl-gp-name', 'ID ' + cur));
      } else {
        el.append(h('span.tvxl-gp-ph', o.placeholder || t('เลือกของขวัญ...')));
      }
      el.append(h('span.tvxl-gp-end', K.icon('gift')));
    };
    el.addEventListener('click', () => {
      M.sfx('click');
      K.giftWindow({ title: o.title, value: cur, onPick: (g) => { cur = String(g.id); paint(); if (o.onPick) o.onPick(g); } });
    });
    el.repaint = paint;
    el.set = (id) => { cur = id == null ? null : String(id); paint(); };
    paint();
    return el;
  };
  K.giftWindow = function (o) {
    let band = M.ls.get('gpBand', 'all');
    if (!K.GP_BANDS.some((b) => b.key === band)) band = 'all';
    const search = h('input.tvxl-input', { type: 'search', placeholder: t('ค้นหาชื่อของขวัญ หรือราคา เช่น 99 · 100-500 · >=1000') });
    const count = h('span.tvxl-gw-count');
    const grid = h('div.tvxl-gw-grid');
    const bands = h('div.tvxl-seg.tvxl-gw-bands');
    let shown = [];
    const pick = (g) => { M.sfx('click'); d.close(true); if (o.onPick) o.onPick(g); };
    const fill = () => {
      const all = K.sortedGifts();
      const list = K.filterGifts(all, band, search.value);
      shown = list.slice(0, 600);
      count.textContent = t('{a} ชิ้น', { a: M.fmtNum(list.length) });
      K.clear(grid);
      if (!list.length) {
        grid.appendChild(h('p.tvxl-muted', all.length ? t('ไม่พบของขวัญที่ค้นหา') : t('ยังไม่มีรายการของขวัญ — เปิดโปรแกรมค้างไว้สักครู่ หรือเชื่อมต่อไลฟ์')));
        return;
      }
      let mark = null;
      for (const g of shown) {
        const tile = h('button.tvxl-gw-tile', { type: 'button', title: K.giftName(g) + ' · ' + g.cost + ' coin · ID ' + g.id, onClick: () => pick(g) },
          K.giftPic(g, 'img', { loading: 'lazy' }),
          h('span.tvxl-gw-n', K.giftName(g)), h('span.tvxl-gw-c', K.icon('coin'), M.fmtNum(g.cost)));
        if (o.value != null && String(g.id) === String(o.value)) { tile.classList.add('on'); mark = tile; }
        grid.appendChild(tile);
      }
      if (mark && !search.value.trim()) requestAnimationFrame(() => { grid.scrollTop = mark.offsetTop - grid.clientHeight / 2; });
    };
    for (const b of K.GP_BANDS) {
      const el = h('button', { type: 'button', class: b.key === band ? 'on' : null }, b.key === 'all' ? null : K.icon('coin'), b.key === 'all' ? t(b.label) : b.label);
      el.addEventListener('click', () => {
        band = b.key;
        M.ls.set('gpBand', band);
        for (const x of bands.children) x.classList.toggle('on', x === el);
        M.sfx('click');
        fill();
      });
      bands.appendChild(el);
    }
    search.addEventListener('input', fill);
    search.addEventListener('keydown', (e) => { if (e.key === 'Enter' && shown[0]) { e.preventDefault(); pick(shown[0]); } });
    const refresh = K.btn({
      label: t('อัปเดตรายการ'), icon: 'refresh', small: true, title: t('ดึงรายการของขวัญล่าสุดจาก TikTok'),
      onClick: async () => {
        refresh.busy(true);
        try {
          const r = await M.request('gifts.refresh');
          await M.fetchGifts();
          fill();
          if (r.ok && r.data && r.data.ok === true) M.toast(t('อัปเดตรายการของขวัญแล้ว ({a}) · {b} ชิ้น', { a: M.str(r.data.region, 20), b: M.st.gifts.length }), 'ok');
          else M.toast(t('ดึงจาก TikTok ไม่สำเร็จ — ใช้รายการเดิมไปก่อน'), 'error');
        } catch (e) {
          M.toastErr(M.t(M.errText(e) || 'ระบบไลฟ์ไม่ตอบ'));
        } finally {
          refresh.busy(false);
        }
      },
    });
    const d = K.dialog({
      title: o.title || t('เลือกของขวัญ'), wide: true, cls: 'tvxl-gw',
      body: [h('div.tvxl-gw-top', search, count, refresh), bands, grid],
    });
    d.paint.gifts = fill;
    fill();
    return d;
  };

  // ── action chips and word tags ──
  K.actionChips = function (actions, chosen, onChange) {
    const list = Array.isArray(actions) ? actions : [];
    if (!list.length) return h('p.tvxl-hint', t('ยังไม่มี Action — สร้าง Action ก่อน'));
    let sel = (chosen || []).slice();
    const el = h('div.tvxl-chips');
    for (const a of list) {
      const img = M.actionImage ? M.actionImage(a) : null;
      const c = h('button.tvxl-achip', { type: 'button', class: sel.indexOf(a.id) >= 0 ? 'on' : null },
        img ? h('img', { src: img, alt: '' }) : K.icon(a.type === 'mc' ? 'cube' : 'key'), h('span', M.str(a.name, 60)));
      c.addEventListener('click', () => {
        const i = sel.indexOf(a.id);
        if (i >= 0) sel.splice(i, 1); else sel.push(a.id);
        c.classList.toggle('on', i < 0);
        M.sfx('click');
        onChange(sel.slice());
      });
      el.appendChild(c);
    }
    return el;
  };
  K.wordTags = function (words, onChange, o) {
    const opts = o || {};
    let list = Array.isArray(words) ? words.slice() : [];
    const el = h('div.tvxl-tags', { class: opts.style === 'ban' ? 'tvxl-tags-ban' : 'tvxl-tags-allow' });
    const inp = h('input.tvxl-input', { type: 'text', placeholder: opts.placeholder || t('พิมพ์แล้วกด Enter') });
    const paint = () => {
      K.clear(el);
      for (const w of list) {
        el.appendChild(h('span.tvxl-tag', w, h('button', { type: 'button', title: t('ลบ'), onClick: () => { list = list.filter((x) => x !== w); paint(); onChange(list.slice()); } }, K.icon('x'))));
      }
      el.appendChild(inp);
    };
    inp.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      const v = inp.value.trim().slice(0, 80);
      inp.value = '';
      if (!v || list.indexOf(v) >= 0) return;
      list.push(v);
      paint();
      inp.focus();
      onChange(list.slice());
    });
    paint();
    return el;
  };

  // ── accelerators ──
  const MOD_CODES = ['ControlLeft', 'ControlRight', 'ShiftLeft', 'ShiftRight', 'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight'];
  const mods = (e) => [e.ctrlKey && 'Ctrl', e.altKey && 'Alt', e.shiftKey && 'Shift', e.metaKey && 'Super'].filter(Boolean);
  K.accelFromEvent = function (e) {
    if (!e.code || MOD_CODES.indexOf(e.code) >= 0) return '';
    return mods(e).concat([e.code]).join('+');
  };
  K.accelLabel = function (acc) {
    if (!acc) return '';
    return String(acc).split('+').map((p) => p.replace(/^Key([A-Z])$/, '$1').replace(/^Digit(\d)$/, '$1')
      .replace(/^Numpad/, 'Num ').replace(/^Arrow/, '')).join(' + ');
  };
  K.isTypingKey = function (acc) {
    const parts = String(acc || '').split('+');
    const key = parts[parts.length - 1];
    if (parts.slice(0, -1).some((m) => m === 'Ctrl' || m === 'Alt' || m === 'Super')) return false;
    if (/^F\d+$/.test(key) || ['Pause', 'ScrollLock', 'Insert', 'Home', 'End', 'PageUp', 'PageDown'].indexOf(key) >= 0) return false;
    return !/^(Media|AudioVolume)/.test(key);
  };
  // hotkeyField(value, onChange(accelerator or ''))
  K.hotkeyField = function (value, onChange) {
    let cur = value || '';
    let recording = false;
    let watch = null;
    const el = h('button.tvxl-hotkey', { type: 'button' });
    const show = (text) => { el.textContent = text; };
    const idle = () => show(cur ? K.accelLabel(cur) : t('คลิกแล้วกดปุ่มที่ต้องการ'));
    const prompt = t('กดปุ่ม... (Esc = ยกเลิก, Backspace = ล้าง)');
    const stop = () => {
      if (!recording) return;
      recording = false;
      clearInterval(watch);
      el.classList.remove('rec');
      idle();
      if (M.pauseHotkeys) M.pauseHotkeys(false);
    };
    el.addEventListener('click', () => {
      if (recording) return;
      recording = true;
      el.classList.add('rec');
      show(prompt);
      el.focus();
      if (M.pauseHotkeys) M.pauseHotkeys(true);
      watch = setInterval(() => { if (!el.isConnected) stop(); }, 300);
    });
    el.addEventListener('keydown', (e) => {
      if (!recording) return;
      e.preventDefault();
      e.stopPropagation();
      const m = mods(e);
      if (e.key === 'Escape') { stop(); return; }
      if ((e.key === 'Backspace' || e.key === 'Delete') && !m.length) { cur = ''; stop(); onChange(''); return; }
      const acc = K.accelFromEvent(e);
      if (!acc) { show(m.join(' + ') + ' + …'); return; }
      cur = acc;
      M.sfx('click');
      stop();
      onChange(acc);
    });
    el.addEventListener('keyup', (e) => {
      if (!recording) return;
      const m = mods(e);
      show(m.length ? m.join(' + ') + ' + …' : prompt);
    });
    el.addEventListener('blur', stop);
    el.isRecording = () => recording;
    idle();
    return el;
  };

  // ── file and image picking ──
  K.pickFile = function (accept) {
    return new Promise((resolve) => {
      const inp = h('input', { type: 'file', accept: accept || '', style: { display: 'none' } });
      inp.addEventListener('change', () => { resolve(inp.files && inp.files[0] ? inp.files[0] : null); inp.remove(); });
      inp.addEventListener('cancel', () => { resolve(null); inp.remove(); });
      document.body.appendChild(inp);
      inp.click();
    });
  };
  const IMAGE_TYPES = 'image/png,image/jpeg,image/gif,image/webp';
  K.pickImage = async function (maxKb) {
    const f = await K.pickFile(IMAGE_TYPES);
    if (!f) return null;
    if (IMAGE_TYPES.split(',').indexOf(f.type) < 0) { M.toastErr(t('รองรับเฉพาะรูป PNG / JPG / GIF / WEBP')); return null; }
    if (f.size > maxKb * 1024) { M.toastErr(t('รูปใหญ่เกินไป (สูงสุด {a} KB)', { a: maxKb })); return null; }
    return new Promise((resolve) => {
      const r = new FileReader();
      r.onload = () => resolve(typeof r.result === 'string' ? r.result : null);
      r.onerror = () => resolve(null);
      r.readAsDataURL(f);
    });
  };
})(window.TVXLive._);
