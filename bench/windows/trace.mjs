// Where the time of opening a conversation window goes (not a test): one Chromium trace of the whole host
// (every renderer) while a double click opens a conversation window with its history, summed per thread
// and per kind of task, with the page's own requests and the moment its list was painted.
//
//   VELMOR_E2E_VERBOSE=1 [BENCH_MESSAGES=20] [TRACE_OUT=file.json] [TRACE_DIALOG=1] [TRACE_PROBE=1] \
//     node bench/windows/trace.mjs
//
// TRACE_OUT keeps the raw trace (chrome://tracing, Perfetto); TRACE_DIALOG also traces the Add a Contact
// window's opening (into <TRACE_OUT>.dialog.json); TRACE_PROBE times, in the open conversation window, the
// page's own round trips once the window is idle (web lock, host bridge, timer).
//
// Runs in a private network namespace when root (the front end's fixed ports).
import { test } from 'node:test';
import { writeFileSync } from 'node:fs';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { befriend, doubleClickContact, mouseClick, newAccount, registerViaUi } from '../../e2e/lib/ui.mjs';
import { sleep } from '../../e2e/lib/host-launch.mjs';
import { api } from '../../e2e/lib/server-harness.mjs';
import { closeWindow, nextPage, stampNext, watchPainted } from './pages.mjs';

const MESSAGES = Number(process.env.BENCH_MESSAGES ?? 20);
const where = await isolate(import.meta.url, { timeout: 300000 });

async function open(h, main, contact) {
  await main.evaluate(stampNext, 'dblclick');
  const pending = nextPage(h.browser, `contactUserId=${contact.id}`, [watchPainted, '[data-testid=message-list] [data-testid=message-item]', MESSAGES]);
  await doubleClickContact(main, contact.username);
  const page = await pending;
  await page.waitForFunction(() => window.__bench.painted > 0, { timeout: 30000, polling: 20 });
  const input = await main.evaluate(() => window.__benchInput);
  const mainMarks = await main.evaluate((since) => performance.getEntriesByType('mark')
    .map((m) => ({ name: m.name, at: Math.round(performance.timeOrigin + m.startTime - since) }))
    .filter((m) => m.at > -50), input);
  const times = await page.evaluate(() => ({
    origin: performance.timeOrigin,
    painted: window.__bench.painted,
    marks: performance.getEntriesByType('mark').map((m) => ({ name: m.name, at: Math.round(m.startTime) })),
    resources: performance.getEntriesByType('resource').map((e) => ({
      path: new URL(e.name).pathname.replace(/^\/assets\//, ''), kind: e.initiatorType,
      start: Math.round(e.startTime), end: Math.round(e.responseEnd),
    })),
    nav: (({ domInteractive, domContentLoadedEventEnd, responseEnd }) => ({ responseEnd, domInteractive, domContentLoadedEventEnd }))(performance.getEntriesByType('navigation')[0]),
    fcp: performance.getEntriesByName('first-contentful-paint')[0]?.startTime,
  }));
  return { page, input, times, mainMarks };
}

// Sums the complete events of each thread by name, with the page's own scripts named by file.
function summarise(events, sinceUs, untilUs) {
  const names = new Map();
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
    if (e.ph === 'M' && e.name === 'process_name') names.set(`${e.pid}`, e.args.name);
  }
  const threads = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !e.dur || e.ts < sinceUs || e.ts > untilUs) continue;
    const key = `${e.pid}:${e.tid}`;
    if (!threads.has(key)) threads.set(key, { name: `${names.get(`${e.pid}`) ?? e.pid}/${names.get(key) ?? e.tid}`, tasks: [], byName: new Map() });
    const t = threads.get(key);
    let label = e.name;
    const url = e.args?.data?.url || e.args?.data?.stackTrace?.[0]?.url || e.args?.data?.scriptName;
    if (url) label += ` ${String(url).split('/').pop().slice(0, 40)}`;
    if (e.args?.data?.functionName) label += ` ${e.args.data.functionName}`;
    if (e.name === 'ThreadControllerImpl::RunTask') t.tasks.push({ at: Math.round((e.ts - sinceUs) / 1000), ms: Math.round(e.dur / 100) / 10 });
    t.byName.set(label, (t.byName.get(label) ?? 0) + e.dur / 1000);
  }
  return [...threads.values()].map((t) => ({
    thread: t.name,
    busyMs: Math.round(t.tasks.reduce((n, x) => n + x.ms, 0)),
    longTasks: t.tasks.filter((x) => x.ms >= 8),
    top: [...t.byName.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([n, ms]) => `${Math.round(ms * 10) / 10} ${n}`),
  })).filter((t) => t.busyMs > 5).sort((a, b) => b.busyMs - a.busyMs);
}

if (where.run) {
  test('trace of a conversation window opening', { timeout: 280000 }, async () => {
    const world = await startWorld();
    try {
      const owner = newAccount('trace');
      const h = await world.host('trace');
      const main = await h.pageFor('main');
      await registerViaUi(main, owner);
      await sleep(5000);
      const peer = newAccount('peer');
      const reg = await api(world.server, 'POST', '/api/auth/register', { body: { username: peer.username, email: peer.email, password: peer.password } });
      if (!reg.body?.success) throw new Error(`register: ${reg.text}`);
      const { tokenA, userB } = await befriend(world.server, owner, peer);
      const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userB.id] } });
      for (let m = 0; m < MESSAGES; m++) {
        await api(world.server, 'POST', '/api/messages', { token: tokenA, body: { conversationId: conv.body.data.conversation.id, content: `message ${m + 1} of a conversation with some history` } });
      }
      const contact = { ...peer, id: userB.id };
      for (let i = 0; i < 2; i++) {
        const warm = await open(h, main, contact);
        await closeWindow(h.browser, warm.page);
        await sleep(1500);
      }

      const traced = async (work) => {
        const session = await h.browser.target().createCDPSession();
        const events = [];
        session.on('Tracing.dataCollected', ({ value }) => events.push(...value));
        const done = new Promise((r) => session.once('Tracing.tracingComplete', r));
        await session.send('Tracing.start', {
          transferMode: 'ReportEvents',
          traceConfig: {
            includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink.user_timing', 'loading', 'toplevel', 'blink', 'navigation', 'browser', 'content', 'ipc', 'disabled-by-default-devtools.timeline.frame'],
          },
        });
        await sleep(300);
        const result = await work();
        await sleep(300);
        await session.send('Tracing.end');
        await done;
        await session.detach();
        return { result, events };
      };
      if (process.env.TRACE_DIALOG) {
        const { result: dialog, events: dialogEvents } = await traced(async () => {
          await main.evaluate(stampNext, 'click');
          const pending = nextPage(h.browser, 'add-contact.html');
          await mouseClick(main, 'button', 'Add a Contact');
          const page = await pending;
          await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0, { timeout: 30000, polling: 20 });
          const input = await main.evaluate(() => window.__benchInput);
          const fcp = await page.evaluate(() => performance.timeOrigin + performance.getEntriesByName('first-contentful-paint')[0].startTime);
          return { page, firstPaintMs: Math.round(fcp - input) };
        });
        writeFileSync(`${process.env.TRACE_OUT ?? '/tmp/velmor-trace'}.dialog.json`, JSON.stringify(dialogEvents));
        console.log(JSON.stringify({ dialogFirstPaintMs: dialog.firstPaintMs }));
        await closeWindow(h.browser, dialog.page);
        await sleep(1000);
      }
      const { result: o, events } = await traced(() => open(h, main, contact));
      if (process.env.TRACE_OUT) writeFileSync(process.env.TRACE_OUT, JSON.stringify(events));

      // Trace clock: the input event's own trace stamp is the zero.
      const input = events.find((e) => e.name === 'EventDispatch' && e.args?.data?.type === 'dblclick');
      const zero = input ? input.ts : Math.min(...events.filter((e) => e.ts > 0).map((e) => e.ts));
      const t0 = o.times.origin - o.input;
      const at = (ms) => Math.round(ms + t0);
      console.log(JSON.stringify({
        listPaintedMs: Math.round(o.times.painted - o.input),
        navigationAt: Math.round(t0),
        page: {
          responseEnd: at(o.times.nav.responseEnd), domInteractive: at(o.times.nav.domInteractive),
          domContentLoaded: at(o.times.nav.domContentLoadedEventEnd), firstContentfulPaint: at(o.times.fcp ?? 0),
        },
        marks: o.times.marks.map((m) => `${at(m.at)} ${m.name}`),
        mainWindowMarks: o.mainMarks.map((m) => `${m.at} ${m.name}`),
        resources: o.times.resources.map((r) => `${at(r.start)}-${at(r.end)} ${r.kind} ${r.path}`),
        threads: summarise(events, zero, zero + (o.times.painted - o.input) * 1000 + 50000),
      }, null, 1));
      if (process.env.TRACE_PROBE) {
        const probe = await o.page.evaluate(async () => {
          const time = async (fn) => { const out = []; for (let i = 0; i < 20; i++) { const t = performance.now(); await fn(); out.push(performance.now() - t); } out.sort((a, b) => a - b); return out.map((x) => Math.round(x * 10) / 10).join(' '); };
          return {
            lock: await time(() => navigator.locks.request('probe', {}, async () => {})),
            sessionLock: await time(() => navigator.locks.request('lock:sb-127-auth-token', {}, async () => {})),
            bridge: await time(() => window.__VELMOR__.core.invoke('get_profile', {})),
            timer: await time(() => new Promise((r) => setTimeout(r, 0))),
            elements: document.querySelectorAll('*').length,
            images: [...document.images].map((i) => i.getAttribute('src')?.slice(0, 60)).join(' '),
            layout: await (async () => { const t = performance.now(); document.body.style.width = '629px'; document.body.offsetHeight; document.body.style.width = ''; document.body.offsetHeight; return performance.now() - t; })(),
            fonts: [...document.fonts].map((f) => `${f.family}:${f.status}`).join(', '),
          };
        });
        console.log(JSON.stringify(probe, null, 1));
      }
      await closeWindow(h.browser, o.page);
    } finally {
      await world.stop();
    }
  });
}
