'use strict';
// The four live pages' entry in the launcher: each hands its element to the live module
// (window.TVXLive, loaded after this file) and shows a placeholder when the module is missing
// or fails. The menu (LIVE badge) is repainted on every "tvxlive:status" event.
(function () {
  const PAGES = {
    live: ['live', 'ไลฟ์สด', 'เชื่อมต่อ TikTok LIVE ดูคนดู เพชร ไลก์ แบบสด'],
    actions: ['bolt', 'Action & Event', 'ให้ของขวัญ / คอมเมนต์ / ไลก์ สั่งงานเกมและกดปุ่มแทนคุณ'],
    overlays: ['layers', 'Overlay', 'Overlay สำหรับ OBS / TikTok LIVE Studio'],
    tts: ['mic', 'TTS & เสียง', 'อ่านแชท Sound Alert และ Sound Pad'],
  };

  function placeholder(host, name) {
    const [ic, title, sub] = PAGES[name];
    clear(host);
    host.appendChild(h('div.live-ph',
      h('span.live-ph-icon', icon(ic)), h('h2', tr(title)), h('p', tr(sub)),
      h('span.chip.gold', tr('กำลังพัฒนา — เร็วๆ นี้'))));
  }

  function render(name) {
    return (el, opts) => {
      el.style.padding = '0';
      const host = h('div.live-host');
      el.appendChild(host);
      const L = window.TVXLive;
      if (!L || typeof L.mount !== 'function') { placeholder(host, name); return; }
      try {
        L.mount(host, name, {
          TVX: window.TVX, page: name, account: window.TVX ? window.TVX.account : null,
          lang: lang(), reducedMotion: reduced(), opts: opts || {},
          go: (page, o) => go(page, o),
        });
      } catch (e) {
        console.error('[TVXLive.mount]', e);
        placeholder(host, name);
      }
    };
  }
  function leave() {
    const L = window.TVXLive;
    if (L && typeof L.unmount === 'function') {
      try { L.unmount(); } catch (e) { console.error('[TVXLive.unmount]', e); }
    }
  }

  for (const name of Object.keys(PAGES)) Pages[name] = { render: render(name), leave };
  window.addEventListener('tvxlive:status', () => { if (typeof renderNav === 'function') renderNav(); });
})();
