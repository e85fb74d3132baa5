// Pieces the conversation-window benchmarks share: stamps and watchers installed in the pages, and the
// windows' pages as early as they can be reached.
import { sleep, waitFor } from '../../e2e/lib/host-launch.mjs';

// The moment (epoch ms, the page's own clock) of the next `type` event in the main window.
export const stampNext = (type) => {
  window.__benchInput = 0;
  addEventListener(type, (e) => { window.__benchInput = performance.timeOrigin + e.timeStamp; }, { capture: true, once: true });
};

// Installed in the new conversation window as soon as its page is there: when the list holds the
// history and a frame has been painted with it.
export const watchList = (count) => {
  if (window.__bench) return;
  const items = () => document.querySelectorAll('[data-testid=message-list] [data-testid=message-item]').length;
  window.__bench = { late: items() >= count, painted: 0 };
  const check = () => {
    if (items() >= count) {
      requestAnimationFrame(() => setTimeout(() => { window.__bench.painted = performance.timeOrigin + performance.now(); }, 0));
    } else {
      requestAnimationFrame(check);
    }
  };
  check();
};

// The page of the next window whose address contains `needle`, as early as it can be reached.
export async function nextPage(browser, needle, prepare) {
  const target = await browser.waitForTarget((t) => t.type() === 'page' && t.url().includes(needle), { timeout: 20000 });
  const page = await target.page();
  if (prepare) {
    await waitFor(async () => {
      try {
        if (!(await page.evaluate(() => location.href)).includes(needle)) return false;
        await page.evaluate(...prepare);
        return true;
      } catch {
        return false; // the document was replaced while we asked
      }
    }, { timeout: 20000, interval: 5, what: `the page of ${needle}` });
  }
  return page;
}

export async function closeWindow(browser, page) {
  const target = page.target();
  const gone = new Promise((r) => browser.on('targetdestroyed', (t) => t === target && r()));
  await page.click('button[aria-label=Close]').catch(() => {});
  await Promise.race([gone, sleep(5000)]);
}
