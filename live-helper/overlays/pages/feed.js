// The overlay pages' one connection to the live helper: the feed WebSocket on this page's own
// origin ("/feed"), reconnecting by itself, plus the few helpers every page shares.
//
//   TVXFeed.start({
//     ids: ['coinTop'],              // module states this page draws
//     events: ['gift', 'like'],      // stream events it wants (none when omitted)
//     onState(id, state) {},         // first state on (re)connect, then every change
//     onEvent(type, data) {},        // stream events
//     demo() { return { coinTop: {...} } },  // ?preview=1: the demonstration states
//     demoTick(n) {},                // ?preview=1: called every demoEveryMs with 0, 1, 2 ...
//     demoEveryMs: 1500,
//   });
//
// Every text from the stream is set as text (el() / textContent), never parsed as markup;
// pictures pass imageUrl() first. document.documentElement.dataset.feed tells tests the state:
// "preview", "connecting", "open" (the first states are drawn; every later change reaches the
// page) or "closed".
(function () {
  'use strict';
  var params = new URLSearchParams(location.search);
  var preview = params.get('preview') === '1';
  var MIN_RETRY_MS = 500;
  var MAX_RETRY_MS = 5000;

  function setFeedState(s) { document.documentElement.dataset.feed = s; }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  // Only https and inline pictures; anything else (http:, javascript:, file:) shows nothing.
  // Which hosts is the page's policy's to say (TikTok's picture hosts): a picture elsewhere,
  // a local address above all, is never requested and shows the fallback.
  function imageUrl(url) {
    if (typeof url !== 'string') return '';
    return /^(https:\/\/|data:image\/)/i.test(url) ? url : '';
  }

  // An <img> for a picture from outside (no referrer sent). `fallback` (a node) stands in when
  // the address is unusable and when the picture fails to load (TikTok's picture links expire),
  // so the page never shows a broken-picture icon; without one a failed picture is hidden.
  function image(url, className, fallback) {
    var src = imageUrl(url);
    if (!src) return fallback || null;
    var img = el('img', className);
    img.alt = '';
    img.referrerPolicy = 'no-referrer';
    img.onerror = function () {
      if (fallback) img.replaceWith(fallback); else img.style.visibility = 'hidden';
    };
    img.src = src;
    return img;
  }

  // The letter that stands for a viewer when there is no picture: the name's first character,
  // passing over Thai vowels written before their consonant (เ แ โ ใ ไ), which mean nothing alone.
  function initial(name) {
    var chars = Array.from(String(name || '').trim());
    var first = chars.find(function (c) { return !/[\u0E40-\u0E44]/.test(c); });
    return (first || chars[0] || '?').toUpperCase();
  }

  function number(n) {
    var v = Number(n);
    if (!isFinite(v)) v = 0;
    return Math.round(v).toLocaleString('en-US');
  }

  function reducedMotion() {
    return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
  }

  function call(fn, args) {
    if (typeof fn !== 'function') return;
    try { fn.apply(null, args); } catch (e) { console.error('[overlay]', e); }
  }

  function start(opts) {
    opts = opts || {};
    var ids = opts.ids || [];
    if (preview) {
      setFeedState('preview');
      var demo = typeof opts.demo === 'function' ? opts.demo() : {};
      ids.forEach(function (id) { if (demo && demo[id] !== undefined) call(opts.onState, [id, demo[id]]); });
      if (typeof opts.demoTick === 'function') {
        var n = 0;
        call(opts.demoTick, [n++]);
        setInterval(function () { call(opts.demoTick, [n++]); }, opts.demoEveryMs || 1500);
      }
      return;
    }
    var retry = MIN_RETRY_MS;
    var query = '?ids=' + encodeURIComponent(ids.join(',')) + '&events=' + encodeURIComponent((opts.events || []).join(','));
    function connect() {
      setFeedState('connecting');
      var ws;
      try {
        ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/feed' + query);
      } catch (e) {
        return later();
      }
      ws.onopen = function () { retry = MIN_RETRY_MS; };
      ws.onmessage = function (m) {
        var f;
        try { f = JSON.parse(m.data); } catch (e) { return; }
        if (!f || typeof f !== 'object') return;
        if (f.t === 'hello' && f.states && typeof f.states === 'object') {
          ids.forEach(function (id) { if (f.states[id] !== undefined) call(opts.onState, [id, f.states[id]]); });
          setFeedState('open');
        } else if (f.t === 'state' && ids.indexOf(f.id) >= 0) {
          call(opts.onState, [f.id, f.state]);
        } else if (f.t === 'events' && Array.isArray(f.list)) {
          f.list.forEach(function (e) { if (e && typeof e.type === 'string') call(opts.onEvent, [e.type, e.data || {}]); });
        }
      };
      ws.onclose = function () { setFeedState('closed'); later(); };
    }
    function later() {
      setTimeout(connect, retry);
      retry = Math.min(MAX_RETRY_MS, Math.round(retry * 1.7));
    }
    connect();
  }

  window.TVXFeed = {
    preview: preview,
    params: params,
    start: start,
    el: el,
    imageUrl: imageUrl,
    image: image,
    initial: initial,
    number: number,
    reducedMotion: reducedMotion,
  };
})();
