import { createWindow } from '@/lib/window-utils';

const notices = vi.hoisted(() => ({ handlers: new Map<string, (n: { event: string; payload: unknown }) => void>(), options: null as unknown }));
vi.mock('@/lib/host/webview-window', () => ({
  WebviewWindow: vi.fn(function (this: Record<string, unknown>, label: string, options: unknown) {
    notices.options = options;
    this.label = label;
    this.once = (event: string, handler: (n: { event: string; payload: unknown }) => void) => {
      notices.handlers.set(event, handler);
      return Promise.resolve(() => undefined);
    };
  }),
}));

beforeEach(() => {
  notices.handlers.clear();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

it('returns the window at once and only logs how its creation went', () => {
  const win = createWindow('add-contact', '/add-contact.html', { width: 640, height: 500 });
  expect(win.label).toBe('add-contact');
  expect(notices.options).toEqual({ width: 640, height: 500, url: '/add-contact.html' });
  expect(console.log).not.toHaveBeenCalled();

  notices.handlers.get('created')!({ event: 'created', payload: null });
  expect(console.log).toHaveBeenCalledWith("Window 'add-contact' created successfully");
  notices.handlers.get('error')!({ event: 'error', payload: 'a window with the label `add-contact` already exists' });
  expect(console.error).toHaveBeenCalledWith(
    "Error creating window 'add-contact':",
    'a window with the label `add-contact` already exists',
  );
});
