(function () {
  'use strict';
  const F = window.TimersFeed;
  const state = { running: false, timeLeft: 0, style: 'style1', peak: 1 };

  function paint() {
    const id = state.style === 'style2' ? 's2' : state.style === 'style3' ? 's3' : 's1';
    for (const box of document.querySelectorAll('.cd')) {
      box.classList.toggle('on', box.id === id);
      box.classList.toggle('done', !state.running);
      box.classList.toggle('low', state.running && state.timeLeft <= 10);
      box.querySelector('.time').textContent = F.clock(state.timeLeft);
    }
    const ratio = state.peak > 0 ? Math.min(1, state.timeLeft / state.peak) : 0;
    document.querySelector('#s2 .fill').style.transform = 'scaleX(' + ratio + ')';
    document.body.dataset.timeLeft = String(state.timeLeft);
  }

  function apply(msg) {
    if (msg.type !== 'state') return;
    if (typeof msg.style === 'string') state.style = msg.style;
    const left = Math.max(0, Math.floor(Number(msg.timeLeft) || 0));
    // The bar measures against the longest time seen since the start (gifts can add time).
    if (!state.running && msg.running) state.peak = left;
    state.running = !!msg.running;
    state.timeLeft = left;
    state.peak = Math.max(state.peak, left, 1);
    paint();
  }

  window.TimersOverlay = { apply };
  paint();
  if (F.preview) {
    const style = new URLSearchParams(location.search).get('style') || 'style1';
    let left = 185;
    apply({ type: 'state', running: true, timeLeft: left, style });
    setInterval(() => {
      left = left <= 0 ? 185 : left - 1;
      apply({ type: 'state', running: left > 0, timeLeft: left, style });
    }, 1000);
  } else {
    F.connect('countdown', apply);
  }
})();
