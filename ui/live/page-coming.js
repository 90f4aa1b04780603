'use strict';
// Live module: the pages still to come (Action & Event, Overlay, TTS & sound) show what they
// will be and a "coming soon" chip; each is replaced by its own file when it is built
// (M.pages.actions = {build} ...). The Action & Event page already carries the preset bar.
(function (M) {
  const K = M.kit;
  const h = K.h;
  const t = (s, v) => M.t(s, v);
  M.COMING = {
    actions: ['bolt', 'Action & Event', 'ให้ของขวัญ / คอมเมนต์ / ไลก์ สั่งงานเกมและกดปุ่มแทนคุณ'],
    overlays: ['layers', 'Overlay', 'Overlay สำหรับ OBS / TikTok LIVE Studio'],
    tts: ['mic', 'TTS & เสียง', 'อ่านแชท Sound Alert และ Sound Pad'],
  };
  function coming(name) {
    return {
      build(wrap, page) {
        const [icon, title, sub] = M.COMING[name];
        if (name === 'actions') {
          const bar = M.presetBar();
          page.paint.presetbar = bar.repaint;
          wrap.appendChild(bar);
        }
        wrap.appendChild(h('div.tvxl-coming', h('span.tvxl-tile.tvxl-tile-lg', K.icon(icon)),
          h('h2', t(title)), h('p', t(sub)), K.chip(t('กำลังพัฒนา — เร็วๆ นี้'), 'gold')));
        const hint = M.hotkeysHint();
        if (hint) wrap.appendChild(h('p.tvxl-hint.tvxl-hk-hint', hint));
      },
    };
  }
  for (const name of Object.keys(M.COMING)) if (!M.pages[name]) M.pages[name] = coming(name);
})(window.TVXLive._);
