// How an overlay page looks to streaming software, as data a test can assert on.
//
//   const look = await overlayLook(page);
//   look.background   // [html, body] background colours: both 'rgba(0, 0, 0, 0)' on a transparent page
//   look.unloadedFonts // "<family>: <text>" for every visible text whose first font family is not
//                     // one of the page's web fonts that loaded (a system fallback shows instead)
//   look.overflowing  // "<tag.class>: <text>" for visible texts cut off or running out of the page
export async function overlayLook(page) {
  await page.evaluate(() => document.fonts.ready);
  return page.evaluate(() => {
    const plain = (name) => name.trim().replace(/^["']|["']$/g, '');
    const loaded = new Set([...document.fonts].filter((f) => f.status === 'loaded').map((f) => plain(f.family)));
    const unloaded = new Set();
    const overflowing = new Set();
    const { innerWidth: W, innerHeight: H } = window;
    for (const el of document.body.querySelectorAll('*')) {
      const text = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
      if (!text || el.getClientRects().length === 0) continue;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden' || Number(style.opacity) === 0) continue;
      const family = plain(style.fontFamily.split(',')[0]);
      if (!loaded.has(family)) unloaded.add(`${family}: ${text.slice(0, 30)}`);
      const r = el.getBoundingClientRect();
      // An ellipsis is a deliberate cut; anything else wider than its box, or outside the page, is clipped.
      const cut = el.scrollWidth > el.clientWidth + 1 && style.textOverflow !== 'ellipsis' && style.overflowX !== 'visible';
      const outside = r.right > W + 1 || r.bottom > H + 1 || r.left < -1 || r.top < -1;
      if (cut || outside) overflowing.add(`${el.tagName.toLowerCase()}.${el.className}: ${text.slice(0, 30)}`);
    }
    return {
      background: [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor],
      unloadedFonts: [...unloaded],
      overflowing: [...overflowing],
    };
  });
}
