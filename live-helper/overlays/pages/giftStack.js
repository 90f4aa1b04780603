// Gift Stack: a card per viewer and gift, largest first, in the preset's grid; a card takes the
// gradient of the highest colour tier its coins reach.
(function () {
  'use strict';
  var grid = document.getElementById('grid');
  var el = TVXFeed.el;
  var seen = {};

  function tierFor(tiers, coins) {
    var pick = null;
    (Array.isArray(tiers) ? tiers : []).forEach(function (t) { if (t && coins >= Number(t.amount)) pick = t; });
    return pick;
  }

  function card(c, tiers) {
    var coins = Number(c.totalCoins || c.count) || 0;
    var node = el('div', 'stack-card');
    node.dataset.key = String(c.key || '');
    var tier = tierFor(tiers, coins);
    if (tier) node.style.background = 'linear-gradient(135deg, ' + tier.color1 + ', ' + tier.color2 + ')';
    node.appendChild(TVXFeed.image(c.profilePictureUrl, 'ovl-avatar stack-avatar',
      el('span', 'ovl-avatar stack-avatar', TVXFeed.initial(c.nickname || c.uniqueId))));
    var text = el('div', 'stack-text');
    text.appendChild(el('div', 'stack-name ovl-ellipsis', c.nickname || c.uniqueId || '-'));
    text.appendChild(el('div', 'stack-gift ovl-ellipsis', (c.giftName || 'Gift') + ' ×' + TVXFeed.number(c.count)));
    node.appendChild(text);
    node.appendChild(el('div', 'stack-coins', TVXFeed.number(coins)));
    if (c.key && !seen[c.key] && !TVXFeed.reducedMotion()) node.classList.add('fresh');
    if (c.key) seen[c.key] = true;
    return node;
  }

  function draw(s) {
    s = s || {};
    var cols = Math.min(30, Math.max(1, Number(s.cols) || 10));
    var rows = Math.min(20, Math.max(1, Number(s.rows) || 4));
    var skip = Array.isArray(s.skipRows) ? s.skipRows.map(Number) : [];
    var cards = Array.isArray(s.cards) ? s.cards.slice() : [];
    grid.style.gridTemplateColumns = 'repeat(' + cols + ', 1fr)';
    grid.style.gridTemplateRows = 'repeat(' + rows + ', 1fr)';
    grid.textContent = '';
    for (var r = 1; r <= rows; r++) {
      for (var col = 0; col < cols; col++) {
        if (skip.indexOf(r) >= 0 || !cards.length) { grid.appendChild(el('div', 'stack-cell')); continue; }
        grid.appendChild(card(cards.shift(), s.colorTiers));
      }
    }
  }

  var NAMES = ['มายด์', 'NongBeam', 'ปอนด์ GG', 'Kittisak', 'ฟ้าใส', 'TonyStark', 'แพรวา', 'JaJa', 'บอส', 'Mew', 'Ploy', 'ต้นกล้า'];
  var GIFTS = [['Rose', 1], ['Galaxy', 1000], ['Lion', 29999], ['Doughnut', 30], ['Love you', 299], ['GG', 1]];
  var TIERS = [
    { amount: 10, color1: '#38bdf8', color2: '#0b2a5c' }, { amount: 100, color1: '#a855f7', color2: '#2e1065' },
    { amount: 500, color1: '#ff4fa3', color2: '#5a0a3d' }, { amount: 1000, color1: '#ff2b37', color2: '#4d050a' },
    { amount: 5000, color1: '#ffc533', color2: '#5c3a00' },
  ];
  function demo() {
    var cards = NAMES.map(function (n, i) {
      var g = GIFTS[i % GIFTS.length];
      var count = (i % 4) + 1;
      return { key: 'demo' + i + '_' + i, uniqueId: 'demo' + i, giftId: i, nickname: n, giftName: g[0], count: count, totalCoins: g[1] * count, profilePictureUrl: '' };
    }).sort(function (a, b) { return b.totalCoins - a.totalCoins; });
    return { cols: 6, rows: 4, skipRows: [], baseThreshold: 1, colorTiers: TIERS, cards: cards };
  }
  TVXFeed.start({
    ids: ['giftStack'],
    onState: function (_, s) { draw(s); },
    demo: function () { return { giftStack: demo() }; },
  });
})();
