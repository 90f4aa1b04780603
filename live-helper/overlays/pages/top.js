// Top Gift / Top Like: the ten biggest senders (coins) or tappers (likes), in three themes.
(function () {
  'use strict';
  var id = document.body.dataset.top === 'heartTop' ? 'heartTop' : 'coinTop';
  var field = id === 'coinTop' ? 'coins' : 'likes';
  var board = document.getElementById('board');
  var el = TVXFeed.el;
  var MEDALS = ['#ffd54a', '#d7dde8', '#e39a5c'];

  function row(entry, rank, best) {
    var r = el('div', 'top-row rank-' + rank);
    r.dataset.rank = String(rank);
    var who = el('div', 'top-who');
    who.appendChild(el('span', 'top-rank', String(rank)));
    who.appendChild(TVXFeed.image(entry.avatar, 'ovl-avatar top-avatar',
      el('span', 'ovl-avatar top-avatar top-avatar-none', TVXFeed.initial(entry.nickname || entry.uniqueId))));
    who.appendChild(el('span', 'top-name ovl-ellipsis', entry.nickname || entry.uniqueId || '-'));
    var amount = Number(entry[field]) || 0;
    var num = el('div', 'top-amount', TVXFeed.number(amount));
    num.prepend(el('span', 'top-icon' + (field === 'coins' ? ' coin' : ' heart')));
    r.appendChild(who);
    r.appendChild(num);
    if (rank <= 3) r.style.setProperty('--medal', MEDALS[rank - 1]);
    r.style.setProperty('--share', best > 0 ? String(Math.max(0.06, amount / best)) : '0');
    return r;
  }

  function draw(state) {
    state = state || {};
    var theme = ['style1', 'style2', 'style3'].indexOf(state.theme) >= 0 ? state.theme : 'style1';
    var align = ['left', 'center', 'right'].indexOf(state.align) >= 0 ? state.align : 'center';
    board.className = 'top theme-' + theme + ' align-' + align + (state.swapSides ? ' swap' : '');
    board.textContent = '';
    board.appendChild(el('div', 'top-title', id === 'coinTop' ? 'TOP GIFT' : 'TOP LIKE'));
    var list = el('div', 'top-list');
    var top = Array.isArray(state.top) ? state.top.slice(0, 10) : [];
    var best = top.length ? Number(top[0][field]) || 0 : 0;
    top.forEach(function (entry, i) { list.appendChild(row(entry || {}, i + 1, best)); });
    if (!top.length) list.appendChild(el('div', 'top-empty', id === 'coinTop' ? 'ยังไม่มีผู้ส่งของขวัญ' : 'ยังไม่มีคนกดหัวใจ'));
    board.appendChild(list);
  }

  var NAMES = ['มายด์', 'NongBeam', 'ปอนด์ GG', 'Kittisak', 'ฟ้าใส', 'TonyStark', 'แพรวา', 'JaJa', 'บอส', 'Mew'];
  function demoState(theme) {
    return {
      theme: theme, align: 'center', swapSides: false,
      top: NAMES.map(function (n, i) {
        var e = { nickname: n, uniqueId: 'viewer' + i, avatar: '' };
        e[field] = Math.round((field === 'coins' ? 12000 : 48000) / (i + 1.3));
        return e;
      }),
    };
  }
  TVXFeed.start({
    ids: [id],
    onState: function (_, state) { draw(state); },
    demo: function () { var d = {}; d[id] = demoState(TVXFeed.params.get('theme') || 'style1'); return d; },
  });
})();
