// Pieces the conversation-window benchmarks share: stamps and watchers installed in the pages, and the
// windows' pages from the creation of their documents.
import { sleep, waitFor } from '../../e2e/lib/host-launch.mjs';

// The moment (epoch ms, the page's own clock) of the next `type` event in the main window.
export const stampNext = (type) => {
  window.__benchInput = 0;
  addEventListener(type, (e) => { window.__benchInput = performance.timeOrigin + e.timeStamp; }, { capture: true, once: true });
};

// Run in a new window's document as it is created: `window.__bench.painted` becomes the moment (epoch ms) a
// frame has been painted after at least `count` elements match `selector`. Both sides of a row use it, so
// that both end at the same point: the first frame that shows what the window is opened for. `late` says
// that it was installed after the condition already held (then the figure is not the window's).
export const watchPainted = (selector, count) => {
  if (window.__bench || !location.href.startsWith('app:')) return;
  const holds = () => document.querySelectorAll(selector).length >= count;
  window.__bench = { late: holds(), painted: 0, shown: 0 };
  const done = () => {
    window.__bench.shown = performance.timeOrigin + performance.now();
    // The callback of the next frame runs before it is painted; the task after it runs once it is.
    requestAnimationFrame(() => setTimeout(() => { window.__bench.painted = performance.timeOrigin + performance.now(); }, 0));
  };
  if (holds()) return done();
  const observer = new MutationObserver(() => {
    if (!holds()) return;
    observer.disconnect();
    done();
  });
  observer.observe(document, { childList: true, subtree: true });
};

// The page of the next window whose address contains `needle`, with `watch(...args)` run in its document from
// the document's creation (the script is given to every new page target as soon as the target appears).
export function nextPage(browser, needle, [watch, ...args] = [null]) {
  const source = watch ? `(${watch})(${args.map((a) => JSON.stringify(a)).join(', ')})` : '';
  const sessions = [];
  const onTarget = async (target) => {
    if (target.type() !== 'page' || !source) return;
    try {
      const session = await target.createCDPSession();
      sessions.push(session);
      await session.send('Page.addScriptToEvaluateOnNewDocument', { source });
      // A document created before the script was given gets it now (and says whether it came late).
      await session.send('Runtime.evaluate', { expression: source }).catch(() => {});
    } catch {
      // the target went away
    }
  };
  browser.on('targetcreated', onTarget);
  return (async () => {
    try {
      const target = await browser.waitForTarget((t) => t.type() === 'page' && t.url().includes(needle), { timeout: 30000 });
      const page = await target.page();
      if (watch) {
        await waitFor(async () => {
          try {
            if (!(await page.evaluate(() => location.href)).includes(needle)) return false;
            await page.evaluate(watch, ...args);
            return true;
          } catch {
            return false; // the document was replaced while we asked
          }
        }, { timeout: 30000, interval: 5, what: `the page of ${needle}` });
      }
      return page;
    } finally {
      browser.off('targetcreated', onTarget);
      for (const s of sessions) s.detach().catch(() => {});
    }
  })();
}

export async function closeWindow(browser, page) {
  const target = page.target();
  const gone = new Promise((r) => browser.on('targetdestroyed', (t) => t === target && r()));
  await page.click('button[aria-label=Close]').catch(() => {});
  await Promise.race([gone, sleep(5000)]);
}
