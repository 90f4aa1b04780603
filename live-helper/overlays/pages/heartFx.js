// Heart FX: glowing hearts float up while viewers tap; nothing moves when nobody taps.
(function () {
  'use strict';
  var sky = document.getElementById('sky');
  var MAX_LIVE = 160;        // hearts on screen at once
  var MAX_PER_EVENT = 8;     // one like message can hold hundreds of taps
  var COLOURS = ['#ff2d55', '#ff6ec7', '#ffd60a', '#30d5c8', '#a78bfa', '#ff9f0a', '#4ade80', '#60a5fa'];
  var settings = { colorMode: 'random', fixedColor: '#ff2d55' };
  var live = 0;
  var total = 0;

  function colour() {
    if (settings.colorMode === 'fixed' && /^#[0-9a-f]{3,8}$/i.test(settings.fixedColor || '')) return settings.fixedColor;
    return COLOURS[Math.floor(Math.random() * COLOURS.length)];
  }

  function heart() {
    if (live >= MAX_LIVE) return;
    var h = document.createElement('div');
    h.className = 'heart';
    var size = 26 + Math.random() * 30;
    var c = colour();
    h.style.left = (8 + Math.random() * 84) + '%';
    h.style.width = size + 'px';
    h.style.height = size + 'px';
    h.style.setProperty('--c', c);
    h.style.setProperty('--drift', ((Math.random() - 0.5) * 240).toFixed(0) + 'px');
    h.style.setProperty('--spin', ((Math.random() - 0.5) * 50).toFixed(0) + 'deg');
    h.style.animationDuration = (2.6 + Math.random() * 1.8).toFixed(2) + 's';
    live++;
    total++;
    sky.dataset.hearts = String(total);
    h.addEventListener('animationend', function () { h.remove(); live--; });
    sky.appendChild(h);
  }

  function burst(n) {
    n = Math.max(0, Math.min(MAX_PER_EVENT * 4, Math.round(n) || 0));
    for (var i = 0; i < n; i++) setTimeout(heart, i * 60);
  }

  TVXFeed.start({
    ids: ['heartFx'],
    events: ['like', 'heart-test'],
    onState: function (_, s) { if (s && typeof s === 'object') settings = s; },
    onEvent: function (type, d) {
      if (type === 'like') burst(Math.min(MAX_PER_EVENT, Number(d.likeCount) || 1));
      else if (type === 'heart-test') burst(Number(d.count) || 20);
    },
    demo: function () { return { heartFx: settings }; },
    demoTick: function () { burst(3 + Math.floor(Math.random() * 4)); },
    demoEveryMs: 700,
  });
})();
