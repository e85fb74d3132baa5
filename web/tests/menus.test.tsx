import { fireEvent, render, screen } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { isOutsidePress, type OutsideButtons } from '@/lib/window';
import { ContactRow, GroupHeader } from '@/features/contact-list';
import { UserHeader } from '@/features/user-header';
import { contact, makeClient } from './contacts/fakes';

vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), apiPut: vi.fn(), apiDelete: vi.fn() }));
vi.mock('@/lib/backend-client', () => ({ backendClient: { channel: vi.fn(), removeChannel: vi.fn() } }));

const MIDDLE = 1;
const RIGHT = 2;

describe('which presses close a pop-up', () => {
  const menu = document.createElement('div');
  const item = menu.appendChild(document.createElement('span'));
  const button = document.createElement('button');
  const elsewhere = document.createElement('p');
  it.each<[string, number, EventTarget | null, OutsideButtons, boolean]>([
    ['primary outside, menu-bar menu', 0, elsewhere, 'primary', true],
    ['right button outside, menu-bar menu', RIGHT, elsewhere, 'primary', false],
    ['primary inside', 0, item, 'primary', false],
    ['primary outside, context menu', 0, elsewhere, 'any', true],
    ['right button outside, context menu', RIGHT, elsewhere, 'any', true],
    ['middle button outside, context menu', MIDDLE, elsewhere, 'any', true],
    ['right button inside, context menu', RIGHT, item, 'any', false],
    ['on the button that opened it', 0, button, 'any', false],
    ['no target', RIGHT, null, 'any', true],
  ])('%s', (_name, pressed, target, buttons, closes) => {
    expect(isOutsidePress({ button: pressed, target }, [menu, button, null], buttons)).toBe(closes);
  });
});

describe('context and status menus', () => {
  function show(children: ReactNode) {
    const client = makeClient({ id: 'me' });
    return render(<QueryClientProvider client={client}>{children}</QueryClientProvider>);
  }
  // A right click as the mouse makes it: the press, then the context menu event.
  const rightClick = (element: Element) => {
    fireEvent.mouseDown(element, { button: RIGHT });
    fireEvent.contextMenu(element, { button: RIGHT, clientX: 10, clientY: 10 });
  };
  const openMenus = () => screen.queryAllByRole('menu').length;

  it('one menu at a time: a right click on another row or group closes the open menu; any button outside closes it', () => {
    show(
      <>
        <ContactRow contact={contact('c1', { id: 'u1', displayName: 'Ann' })} />
        <ContactRow contact={contact('c2', { id: 'u2', displayName: 'Bob' })} />
        <GroupHeader groupId="g1" title="Friends" count={0} isCollapsed={false} onToggle={() => undefined} isCustomGroup />
        <p>elsewhere</p>
      </>,
    );
    rightClick(screen.getByText('Ann'));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toContain('Block Contact');
    rightClick(screen.getByText('Bob'));
    expect(openMenus()).toBe(1);
    rightClick(screen.getByTitle('Friends'));
    expect(openMenus()).toBe(1);
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Rename', 'Delete']);
    fireEvent.mouseDown(screen.getByText('elsewhere'), { button: MIDDLE });
    expect(openMenus()).toBe(0);
  });

  it('the status menu closes on a right click elsewhere, which may open a row menu', () => {
    show(
      <>
        <UserHeader presenceStatus="online" onStatusChange={() => undefined} />
        <ContactRow contact={contact('c1', { id: 'u1', displayName: 'Ann' })} />
      </>,
    );
    fireEvent.click(screen.getByRole('button', { name: /Online/ }));
    expect(screen.getByRole('menuitem', { name: /Be Right Back/ })).toBeTruthy();
    rightClick(screen.getByText('Ann'));
    expect(openMenus()).toBe(1);
    expect(screen.queryByRole('menuitem', { name: /Be Right Back/ })).toBeNull();
  });
});
