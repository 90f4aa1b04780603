(function () {
  'use strict';
  const F = window.TimersFeed;
  const $ = (id) => document.getElementById(id);
  let shownImage = null;
  const placeholder = document.getElementById('prize').innerHTML;

  function apply(msg) {
    if (msg.type !== 'state') return;
    const card = $('card');
    card.classList.toggle('idle', !msg.active && !(msg.top && msg.top.length));
    card.classList.toggle('ended', !msg.active);
    $('topic').textContent = msg.topic || '';
    $('time').textContent = msg.active ? F.clock(msg.timeLeft) : 'จบกิจกรรม';
    const img = F.safeImage(msg.image);
    if (img !== shownImage) {
      shownImage = img;
      // JSON.stringify quotes the address; safeImage already allowed only a plain alphabet.
      $('prize').style.backgroundImage = img ? 'url(' + JSON.stringify(img) + ')' : '';
      if (img) $('prize').replaceChildren(); else $('prize').innerHTML = placeholder;
    }
    const rows = $('rows');
    rows.replaceChildren();
    const top = Array.isArray(msg.top) ? msg.top.slice(0, 3) : [];
    if (!top.length) rows.append(F.el('div', 'empty', 'ยังไม่มีผู้เข้าร่วม'));
    top.forEach((s, i) => {
      const row = F.el('div', 'row');
      row.append(F.el('div', 'place', '#' + (i + 1)), F.el('div', 'name', s.name || '-'), F.el('div', 'coins', F.coins(s.coins)));
      rows.append(row);
    });
  }

  window.TimersOverlay = { apply };
  if (F.preview) {
    let left = 299;
    const names = [['Mali', 1250], ['Somchai', 980], ['Nok', 420]];
    const tick = () => {
      left = left <= 0 ? 299 : left - 1;
      names[2][1] += 3;
      apply({ type: 'state', active: true, topic: 'ประมูลตุ๊กตาหมีตัวใหญ่', image: '', timeLeft: left,
              top: names.map(([name, coins]) => ({ name, coins })).sort((a, b) => b.coins - a.coins) });
    };
    tick();
    setInterval(tick, 1000);
  } else {
    F.connect('auction', apply);
  }
})();
