// Shared by the timer overlays (countdown, mission, special event, gift jar, wheel): the live
// feed from the helper and small formatting helpers. Viewer texts are only ever set as text.
(function () {
  'use strict';
  const params = new URLSearchParams(location.search);
  const preview = params.get('preview') === '1';

  function two(n) { return String(n).padStart(2, '0'); }
  // seconds → m:ss, or h:mm:ss from one hour up
  function clock(total) {
    const s = Math.max(0, Math.floor(Number(total) || 0));
    const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), r = s % 60;
    return h > 0 ? h + ':' + two(m) + ':' + two(r) : m + ':' + two(r);
  }
  function coins(n) { return Math.round(Number(n) || 0).toLocaleString('th-TH'); }
  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = String(text);
    return e;
  }
  function safeImage(url) {
    return typeof url === 'string' && /^(https:\/\/|data:image\/(png|jpeg|gif|webp);base64,)/.test(url) ? url : '';
  }

  // As feed.js: document.documentElement.dataset.feed is "preview", "connecting", "open" (the
  // first state is drawn; every later change reaches the page) or "closed".
  function setFeedState(s) { document.documentElement.dataset.feed = s; }

  // The helper's overlay feed for one overlay id: `onState(state, first)` with the whole state,
  // first=true for the one that arrives on (re)connecting. Reconnects with a growing delay
  // while the helper is away.
  function connect(id, onState) {
    if (preview) return;
    let delay = 500;
    const open = () => {
      setFeedState('connecting');
      const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host +
                               '/feed?ids=' + encodeURIComponent(id) + '&events=');
      ws.onopen = () => { delay = 500; };
      ws.onmessage = (m) => {
        let msg;
        try { msg = JSON.parse(m.data); } catch (e) { return; }
        if (!msg || typeof msg !== 'object') return;
        if (msg.t === 'hello') {
          if (msg.states && msg.states[id] && typeof msg.states[id] === 'object') onState(msg.states[id], true);
          setFeedState('open');
        } else if (msg.t === 'state' && msg.id === id && msg.state && typeof msg.state === 'object') onState(msg.state, false);
      };
      ws.onclose = () => { setFeedState('closed'); setTimeout(open, delay); delay = Math.min(delay * 2, 5000); };
    };
    open();
  }

  if (preview) setFeedState('preview');

  window.TimersFeed = { preview, clock, coins, el, safeImage, connect };
})();
