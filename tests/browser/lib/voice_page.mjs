// What the voice suites watch in the page: every media play, with the bytes of blob sources
// (helper speech) read at once, and the loudness of a played speech buffer once decoded.
//   await page.addInitScript(recordPlays)  (or page.evaluate(recordPlays) after load)
//   window.__plays: [{src, playing, bytes, el}], window.__ended: plays that reached their end
//   await playedRms(page, i): the RMS of play i's decoded audio (0 = silence)
//   await trimToMiddleHalf(page): drags the sound editor's range edges to 25 % and 75 %

export function recordPlays() {
  window.__plays = [];
  window.__ended = 0;
  const blobs = new Map();
  const make = URL.createObjectURL;
  URL.createObjectURL = (b) => { const u = make(b); blobs.set(u, b); return u; };
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const rec = { src: this.src, playing: false, bytes: null, el: this };
    window.__plays.push(rec);
    if (blobs.has(this.src)) blobs.get(this.src).arrayBuffer().then((b) => { rec.bytes = b; });
    this.addEventListener('playing', () => { rec.playing = true; }, { once: true });
    this.addEventListener('ended', () => { window.__ended++; }, { once: true });
    return play.call(this);
  };
}

export function playedRms(page, i) {
  return page.evaluate(async (k) => {
    const buf = await new OfflineAudioContext(1, 16000, 16000).decodeAudioData(window.__plays[k].bytes.slice(0));
    const d = buf.getChannelData(0);
    let s = 0;
    for (const x of d) s += x * x;
    return Math.sqrt(s / d.length);
  }, i);
}

// The whole sound starts selected, so the lane's edges are the range's handles.
export async function trimToMiddleHalf(page) {
  await page.locator('.tvxl-wave-lane').scrollIntoViewIfNeeded();
  const box = await page.locator('.tvxl-wave-lane').boundingBox();
  const y = box.y + box.height / 2;
  for (const [from, to] of [[box.x + 1, box.x + box.width * 0.25], [box.x + box.width - 1, box.x + box.width * 0.75]]) {
    await page.mouse.move(from, y);
    await page.mouse.down();
    await page.mouse.move(to, y, { steps: 4 });
    await page.mouse.up();
  }
}
