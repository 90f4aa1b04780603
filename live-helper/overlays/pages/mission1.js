(function () {
  'use strict';
  const F = window.TimersFeed;
  const $ = (id) => document.getElementById(id);

  function apply(msg) {
    if (msg.type !== 'state') return;
    const goal = Math.max(1, Number(msg.goal) || 1), got = Math.max(0, Number(msg.coins) || 0);
    const shown = msg.active || msg.result === 'success' || msg.result === 'fail';
    $('card').classList.toggle('idle', !shown);
    $('title').textContent = msg.title || '';
    $('time').textContent = msg.active && Number(msg.duration) > 0 ? F.clock(msg.timeLeft) : '';
    $('fill').style.transform = 'scaleX(' + Math.min(1, got / goal) + ')';
    $('count').textContent = F.coins(got) + ' / ' + F.coins(goal);
    const r = $('result');
    r.className = 'result ' + (msg.active ? '' : msg.result || '');
    r.textContent = msg.active ? '' : msg.result === 'success' ? 'ภารกิจสำเร็จ!' : msg.result === 'fail' ? 'ภารกิจล้มเหลว' : '';
    document.body.dataset.coins = String(got);
  }

  window.TimersOverlay = { apply };
  if (F.preview) {
    let coins = 0, left = 240;
    const tick = () => {
      coins = coins >= 1000 ? 0 : coins + 37;
      left = left <= 0 ? 240 : left - 1;
      apply({ type: 'state', active: true, title: '🎯 ภารกิจชาเลนจ์', goal: 1000, coins: Math.min(coins, 1000), duration: 300, timeLeft: left });
    };
    tick();
    setInterval(tick, 1000);
  } else {
    F.connect('mission', apply);
  }
})();
