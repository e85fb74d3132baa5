// Native dialogs from the Options window, answered with keys sent by xdotool to the dialog's
// own X window (there is no window manager under the test's Xvfb).
import { strict as assert } from 'node:assert';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, it } from 'node:test';
import { invokeFrom, launchHost, waitFor } from '../lib/host-launch.mjs';
import { needs } from '../lib/tools.mjs';

needs('xdotool');

describe('dialogs', () => {
  let host;
  let options;
  const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: `:${host.display}` } }).toString();
  const ids = (title) => {
    try {
      return xdo('search', '--name', `^${title}$`).trim().split('\n').filter(Boolean);
    } catch {
      return [];
    }
  };
  // Starts the call in the page, sends the key to the dialog's window until the call is answered.
  async function answer(op, args, title, key) {
    let outcome = null;
    options
      .evaluate(
        (o, a) => window.__VELMOR__.core.invoke(o, a).then((value) => ({ value }), (error) => ({ error: String(error) })),
        op,
        args,
      )
      .then((r) => {
        outcome = r;
      });
    await waitFor(() => ids(title).length > 0, { what: `the dialog "${title}"` });
    return waitFor(
      () => {
        if (outcome) return outcome;
        for (const id of ids(title).reverse()) {
          try {
            xdo('key', '--window', id, key);
          } catch {
            /* not mapped yet */
          }
        }
        return outcome;
      },
      { timeout: 15000, interval: 500, what: `an answer from "${title}"` },
    );
  }

  // One dialog per host start: a dialog right after an answered one does not always show under a
  // bare Xvfb without a window manager.
  async function start() {
    host = await launchHost();
    const main = await host.pageFor('main');
    assert.equal((await invokeFrom(main, 'plugin:webview|create_webview_window', { options: { label: 'options', url: 'options.html' } })).ok, true);
    options = await host.pageFor('options');
    return main;
  }
  afterEach(async () => {
    await host?.stop();
    host = null;
  });

  it('asks and answers yes', async () => {
    await start();
    assert.deepEqual(await answer('plugin:dialog|ask', { message: 'Sure?', title: 'Ask one' }, 'Ask one', 'Return'), { value: true });
  });

  it('confirms and answers no on Escape', async () => {
    await start();
    assert.deepEqual(await answer('plugin:dialog|confirm', { message: 'Really?', title: 'Confirm one' }, 'Confirm one', 'Escape'), {
      value: false,
    });
  });

  it('picks a folder', async () => {
    await start();
    const folder = join(host.home, 'Downloads');
    mkdirSync(folder, { recursive: true });
    const picked = await answer('plugin:dialog|open', { options: { directory: true, title: 'Pick', defaultPath: folder } }, 'Pick', 'Return');
    assert.deepEqual(picked, { value: folder });
  });

  it('is refused outside the Options window', async () => {
    const main = await start();
    assert.match((await invokeFrom(main, 'plugin:dialog|open', { options: {} })).error, /not allowed for the window "main"/);
  });
});
