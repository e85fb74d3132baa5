import { act, render, screen, waitFor } from '@testing-library/react';
import { InputReady } from '@/lib/window/renderApp';
import { signalInputReady } from '@/lib/host/core';

vi.mock('@/lib/host/core', () => ({ signalInputReady: vi.fn() }));
const doubleClicks = vi.hoisted(() => ({ handler: null as null | ((event: { payload: unknown }) => void) }));
vi.mock('@/lib/host/event', () => ({
  listen: async (name: string, handler: (event: { payload: unknown }) => void) => {
    if (name === 'velmor://double-click') doubleClicks.handler = handler;
    return () => (doubleClicks.handler = null);
  },
}));

// The host holds the keys typed after a double click in case it opens a window; the page gives them back
// for every double click that opens none.
describe('keys after a double click', () => {
  beforeEach(() => vi.mocked(signalInputReady).mockClear());

  it.each([
    { name: 'a contact row, which opens its conversation', target: 'Ann', given: false },
    { name: 'the title bar', target: 'Velmor Messenger', given: true },
    { name: 'a word in a field', target: 'field', given: true },
  ])('on $name', async ({ target, given }) => {
    render(
      <InputReady>
        <div data-opens-window="">
          <span>Ann</span>
        </div>
        <div>Velmor Messenger</div>
        <label>
          field <input />
        </label>
      </InputReady>,
    );
    expect(signalInputReady).toHaveBeenCalledTimes(1); // the first render
    await waitFor(() => expect(doubleClicks.handler).not.toBeNull());
    const element = screen.getByText(target);
    document.elementFromPoint = (x: number, y: number) => (x === 10 && y === 20 ? element : null);
    act(() => doubleClicks.handler!({ payload: { x: 10, y: 20 } }));
    expect(signalInputReady).toHaveBeenCalledTimes(given ? 2 : 1);
  });
});
