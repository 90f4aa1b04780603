// How an overlay page looks to streaming software, as data a test can assert on.
//
//   const look = await overlayLook(page);
//   look.background   // [html, body] background colours: both 'rgba(0, 0, 0, 0)' on a transparent page
//   look.unloadedFonts // "<family>: <text>" for every visible text whose first font family is not
//                     // one of the page's web fonts that loaded (a system fallback shows instead)
//   look.overflowing  // "<tag.class>: <text>" for visible texts cut off (other than by an ellipsis or a
//                     // line clamp) or running out of the page
//   look.overlapping  // "<text> / <text>" for two visible texts whose boxes cover each other
export async function overlayLook(page) {
  await page.evaluate(() => document.fonts.ready);
  return page.evaluate(() => {
    const plain = (name) => name.trim().replace(/^["']|["']$/g, '');
    const loaded = new Set([...document.fonts].filter((f) => f.status === 'loaded').map((f) => plain(f.family)));
    const unloaded = new Set();
    const overflowing = new Set();
    const { innerWidth: W, innerHeight: H } = window;
    const boxes = [];
    for (const el of document.body.querySelectorAll('*')) {
      const text = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
      if (!text || el.getClientRects().length === 0) continue;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden' || Number(style.opacity) === 0) continue;
      const family = plain(style.fontFamily.split(',')[0]);
      if (!loaded.has(family)) unloaded.add(`${family}: ${text.slice(0, 30)}`);
      const r = el.getBoundingClientRect();
      // An ellipsis or a line clamp is a deliberate cut; anything else larger than its box, or
      // outside the page, is clipped.
      const cutX = el.scrollWidth > el.clientWidth + 1 && style.textOverflow !== 'ellipsis' && style.overflowX !== 'visible';
      const cutY = el.scrollHeight > el.clientHeight + 1 && style.webkitLineClamp === 'none' && style.overflowY !== 'visible';
      const outside = r.right > W + 1 || r.bottom > H + 1 || r.left < -1 || r.top < -1;
      if (cutX || cutY || outside) overflowing.add(`${el.tagName.toLowerCase()}.${el.className}: ${text.slice(0, 30)}`);
      // The content box: padding only makes room (for a glow, say) and may overlap.
      const px = (k) => parseFloat(style[k]) || 0;
      const box = { left: r.left + px('paddingLeft'), right: r.right - px('paddingRight'),
                    top: r.top + px('paddingTop'), bottom: r.bottom - px('paddingBottom') };
      boxes.push({ el, r: box, text: text.slice(0, 30) });
    }
    const overlapping = [];
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const a = boxes[i], b = boxes[j];
        if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
        const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
        const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
        if (w > 2 && h > 2) overlapping.push(`${a.text} / ${b.text}`);
      }
    }
    return {
      background: [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor],
      unloadedFonts: [...unloaded],
      overflowing: [...overflowing],
      overlapping,
    };
  });
}
