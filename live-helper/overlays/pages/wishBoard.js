// Wish Board: the streamer's rows (gift + own text), a page of `rows` at a time, turning every
// `secs` seconds.
(function () {
  'use strict';
  var board = document.getElementById('board');
  var el = TVXFeed.el;
  var state = null;
  var page = 0;
  var timer = null;

  function hexAlpha(hex, alpha) {
    var m = /^#([0-9a-f]{6}|[0-9a-f]{3})([0-9a-f]{2})?$/i.exec(hex || '');
    if (!m) return 'rgba(100,116,139,' + alpha + ')';
    var h = m[1].length === 3 ? m[1].replace(/(.)/g, '$1$1') : m[1];
    return 'rgba(' + parseInt(h.slice(0, 2), 16) + ',' + parseInt(h.slice(2, 4), 16) + ',' + parseInt(h.slice(4, 6), 16) + ',' + alpha + ')';
  }

  function pages(s) {
    var per = Math.max(1, Number(s.rows) || 6);
    return Math.max(1, Math.ceil((s.items || []).length / per));
  }

  function draw() {
    var s = state || {};
    var items = Array.isArray(s.items) ? s.items : [];
    var per = Math.max(1, Math.min(30, Number(s.rows) || 6));
    if (page >= pages(s)) page = 0;
    var align = ['left', 'center', 'right'].indexOf(s.align) >= 0 ? s.align : 'left';
    board.className = 'wish align-' + align;
    var bgAlpha = 1 - Math.min(90, Math.max(0, Number(s.clear) || 0)) / 100;
    board.style.background = s.bg !== false && items.length ? 'rgba(8, 10, 20, ' + (0.85 * bgAlpha).toFixed(3) + ')' : 'transparent';
    board.textContent = '';
    board.dataset.page = String(page);
    var list = el('div', 'wish-list');
    items.slice(page * per, page * per + per).forEach(function (it) {
      var row = el('div', 'wish-row');
      if (s.bar !== false) {
        var barAlpha = 1 - Math.min(90, Math.max(0, Number(s.barClear) || 0)) / 100;
        row.style.background = 'linear-gradient(90deg, ' + hexAlpha(it.color, barAlpha) + ', ' + hexAlpha(it.color, barAlpha * 0.35) + ')';
        row.style.borderLeftColor = it.color || '#64748b';
      }
      row.appendChild(TVXFeed.image(it.giftIcon, 'wish-icon', el('span', 'wish-icon wish-icon-none')));
      row.appendChild(el('span', 'wish-text ovl-ellipsis', it.text || ''));
      list.appendChild(row);
    });
    board.appendChild(list);
    if (pages(s) > 1) {
      var dots = el('div', 'wish-dots');
      for (var i = 0; i < pages(s); i++) dots.appendChild(el('span', i === page ? 'on' : ''));
      board.appendChild(dots);
    }
  }

  function show(s) {
    state = s || {};
    if (timer) clearInterval(timer);
    var secs = Math.max(2, Math.min(120, Number(state.secs) || 5));
    timer = setInterval(function () {
      if (pages(state) <= 1) return;
      page = (page + 1) % pages(state);
      draw();
    }, secs * 1000);
    draw();
  }

  var DEMO = {
    rows: 4, secs: 4, align: 'left', bg: true, clear: 30, bar: true, barClear: 20,
    items: [
      { text: '↑ เพิ่มเลือด x10', kind: 'help', color: '#22c55e', giftName: 'Rose', giftIcon: '' },
      { text: '↓ เพิ่มศัตรู x10', kind: 'troll', color: '#ef4444', giftName: 'GG', giftIcon: '' },
      { text: 'ได้ดาบใหม่', kind: 'help', color: '#22c55e', giftName: 'Doughnut', giftIcon: '' },
      { text: 'เต้น 10 วินาที', kind: 'other', color: '#64748b', giftName: 'Love you', giftIcon: '' },
      { text: 'สุ่มวงล้อ', kind: 'other', color: '#f59e0b', giftName: 'Galaxy', giftIcon: '' },
      { text: '↓ ระเบิดบ้าน', kind: 'troll', color: '#ef4444', giftName: 'Lion', giftIcon: '' },
    ],
  };
  TVXFeed.start({
    ids: ['wishBoard'],
    onState: function (_, s) { show(s); },
    demo: function () { return { wishBoard: DEMO }; },
  });
})();
