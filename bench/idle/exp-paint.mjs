import { test } from 'node:test';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { newAccount, registerViaUi } from '../../e2e/lib/ui.mjs';
import { sleep, waitFor } from '../../e2e/lib/host-launch.mjs';
const where = await isolate(import.meta.url, { timeout: 300000 });
if (where.run) {
  test('paint experiment', { skip: where.skip, timeout: 280000 }, async () => {
    const world = await startWorld();
    try {
      const account = newAccount('pnt');
      const h = await world.host('pnt');
      const main = await h.pageFor('main');
      await registerViaUi(main, account);
      await waitFor(() => main.evaluate(() => document.querySelectorAll('[data-part=face]').length > 0), { timeout: 30000, what: 'faces' });
      await sleep(2000);
      const cdp = await main.createCDPSession();
      await cdp.send('LayerTree.enable');
      const paints = [];
      cdp.on('LayerTree.layerPainted', (e) => paints.push(e));
      let layers = [];
      cdp.on('LayerTree.layerTreeDidChange', (e) => { if (e.layers) layers = e.layers; });
      await sleep(3000);
      const byLayer = {};
      for (const p of paints) {
        const k = p.layerId;
        byLayer[k] ??= { n: 0, area: 0, rects: {} };
        byLayer[k].n++;
        byLayer[k].area += p.clip.width * p.clip.height;
        const r = `${p.clip.x},${p.clip.y},${p.clip.width}x${p.clip.height}`; byLayer[k].rects[r] = (byLayer[k].rects[r] ?? 0) + 1;
      }
      console.log('layers', layers.length, JSON.stringify(layers.map((l) => ({ id: l.layerId, w: l.width, h: l.height, draws: l.drawsContent, reason: l.compositingReasons }))).slice(0, 3000));
      console.log('paints', JSON.stringify(Object.entries(byLayer).map(([k, v]) => ({ k, n: v.n, area: v.area, rects: v.rects }))));
      const top = await main.evaluate(() => { const el = document.elementFromPoint(360, 14); return el ? `${el.tagName} ${el.className} ${el.outerHTML.slice(0, 300)}` : null; });
      console.log('at 360,14:', top);
      const info = await main.evaluate(() => {
        const out = [];
        let el = document.querySelector('[data-part=face]').closest('svg');
        while (el && el !== document.documentElement) {
          const cs = getComputedStyle(el);
          const odd = ['opacity', 'filter', 'backdropFilter', 'mixBlendMode', 'willChange', 'transform', 'overflowY', 'position', 'isolation', 'contain', 'backgroundImage'].filter((k) => !['1', 'none', 'normal', 'auto', 'visible', 'static'].includes(cs[k])).map((k) => `${k}=${cs[k].slice(0, 60)}`);
          out.push(`${el.tagName}.${String(el.className?.baseVal ?? el.className).slice(0, 50)} ${odd.join(' ')}`);
          el = el.parentElement;
        }
        return out;
      });
      console.log(info.join('\n'));
      await h.stop();
    } finally { await world.stop(); }
  });
}
