// WIN Score: "score / max" drawn from the helper's WIN record.
(function () {
  'use strict';
  var DEFAULTS = {
    currentScore: 0, maxScore: 10, fontSize: 200, gap: 0, fontFamily: 'Komika Axis', textStroke: true,
    strokeWidth: 2, colorPositive: '#00ff00', colorZero: '#ffffff', colorNegative: '#ff0000',
    colorSeparator: '#ffffff', colorMax: '#ffffff', colorReached: '#ffd700', colorReachedEnabled: false,
  };
  var root = document.getElementById('win');
  var score = document.getElementById('score');
  var sep = document.getElementById('sep');
  var max = document.getElementById('max');
  var last = null;

  function field(rec, k) { return rec && rec[k] !== undefined && rec[k] !== null ? rec[k] : DEFAULTS[k]; }

  function scoreColour(rec) {
    var s = Number(field(rec, 'currentScore')) || 0;
    var m = Number(field(rec, 'maxScore')) || 0;
    if (field(rec, 'colorReachedEnabled') && m > 0 && s >= m) return field(rec, 'colorReached');
    if (s > 0) return field(rec, 'colorPositive');
    if (s < 0) return field(rec, 'colorNegative');
    return field(rec, 'colorZero');
  }

  function draw(rec) {
    rec = rec || {};
    var s = Math.round(Number(field(rec, 'currentScore')) || 0);
    root.style.fontFamily = "'" + String(field(rec, 'fontFamily')).replace(/'/g, '') + "', 'Kanit', sans-serif";
    root.style.fontSize = Math.max(10, Number(field(rec, 'fontSize')) || 200) + 'px';
    var gap = Math.max(0, Number(field(rec, 'gap')) || 0) + 'px';
    sep.style.margin = '0 ' + gap;
    var stroke = field(rec, 'textStroke') ? Math.min(20, Math.max(1, Number(field(rec, 'strokeWidth')) || 2)) : 0;
    root.style.webkitTextStroke = stroke ? stroke + 'px #000' : '0';
    score.textContent = String(s);
    max.textContent = String(Math.round(Number(field(rec, 'maxScore')) || 0));
    score.style.color = scoreColour(rec);
    sep.style.color = field(rec, 'colorSeparator');
    max.style.color = field(rec, 'colorMax');
    root.dataset.score = String(s);
    if (last !== null && last !== s && !TVXFeed.reducedMotion()) {
      score.classList.remove('bump');
      void score.offsetWidth;  // restart the animation
      score.classList.add('bump');
    }
    last = s;
  }

  var demo = { currentScore: 7, maxScore: 10 };
  TVXFeed.start({
    ids: ['win'],
    onState: function (id, rec) { draw(rec); },
    demo: function () { return { win: demo }; },
    demoTick: function (n) {
      demo = Object.assign({}, demo, { currentScore: [7, 8, 9, 10, -2, 0][n % 6], colorReachedEnabled: true });
      draw(demo);
    },
    demoEveryMs: 1400,
  });
})();
