import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useHostEvent, type HostListen } from '@/lib/host/use-host-event';

// A host listener whose start the test finishes when it likes: `deliver` sends a payload to what listens.
function fakeListener() {
  const source = {
    started: 0,
    stopped: 0,
    handler: null as ((payload: string) => void) | null,
    finish: () => undefined as void,
    deliver: (payload: string) => source.handler?.(payload),
  };
  const start: HostListen<string> = (handler) =>
    new Promise((resolve) => {
      source.started += 1;
      source.finish = () => {
        source.handler = handler;
        resolve(() => {
          source.stopped += 1;
          source.handler = null;
        });
      };
    });
  return { source, start };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('useHostEvent', () => {
  it('ends a listener that finishes starting after the component went', async () => {
    const { source, start } = fakeListener();
    const { unmount } = renderHook(() => useHostEvent(start, () => undefined, 'test'));
    unmount();
    source.finish();
    await settle();
    expect([source.started, source.stopped]).toEqual([1, 1]);
  });

  it('calls the latest handler without listening again, and listens again when the key changes', async () => {
    const { source, start } = fakeListener();
    const seen: string[] = [];
    const { rerender, unmount } = renderHook(({ tag, key }) => useHostEvent(start, (p) => seen.push(`${tag}:${p}`), 'test', [key]), {
      initialProps: { tag: 'first', key: 1 },
    });
    source.finish();
    await settle();
    rerender({ tag: 'second', key: 1 });
    source.deliver('a');
    expect([seen, source.started]).toEqual([['second:a'], 1]);
    rerender({ tag: 'second', key: 2 });
    expect([source.started, source.stopped]).toEqual([2, 1]);
    unmount();
  });

  it('does not listen without a start, and a failed start is logged with what it was for', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderHook(() => useHostEvent(null, () => undefined, 'nothing'));
    renderHook(() => useHostEvent(() => Promise.reject(new Error('no bridge')), () => undefined, 'the reset'));
    await settle();
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0][0]).toBe('Failed to listen for the reset:');
    error.mockRestore();
  });
});
