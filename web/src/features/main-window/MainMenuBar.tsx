import { useCallback, useMemo, useRef, useState } from 'react';
import { useLogout } from '@/lib/auth-hooks';
import { useOutsidePress } from '@/lib/window';
import { MENU_BOX, MenuItem, MenuLabel, MenuSeparator } from '@/features/main-window/menu-parts';
import { openAddContactWindow, openAddGroupWindow } from '@/features/main-window/open-windows';

function FileMenu() {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const refs = useMemo(() => [ref], []);
  const logout = useLogout();
  useOutsidePress(open, refs, useCallback(() => setOpen(false), []));

  return (
    <div ref={ref} className="relative">
      <MenuLabel label="File" onClick={() => setOpen(true)} />
      {open && (
        <div role="menu" className="absolute left-0 top-full z-50 min-w-48 py-0.5" style={MENU_BOX}>
          <MenuItem
            onClick={() => {
              setOpen(false);
              logout.mutate(undefined, { onError: () => undefined });
            }}
          >
            Sign out
          </MenuItem>
        </div>
      )}
    </div>
  );
}

/** "Manage Groups" with its submenu, which opens while the pointer is over the item. */
function ManageGroupsItem({ onChosen }: { onChosen: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <MenuItem
      onMouseEnter={() => setOpen(true)}
      onMouseLeave={() => setOpen(false)}
      trailing={
        <>
          <span
            aria-hidden
            className="inline-block w-0 h-0"
            style={{
              borderTop: '4px solid transparent',
              borderBottom: '4px solid transparent',
              borderLeft: '4px solid #24245D',
            }}
          />
          {open && (
            <div
              role="menu"
              className="absolute top-0 z-50 w-64 py-0.5 text-black"
              style={{ ...MENU_BOX, left: '100%', marginTop: -1 }}
            >
              <MenuItem
                onClick={() => {
                  setOpen(false);
                  onChosen();
                  openAddGroupWindow();
                }}
              >
                Create a new group
              </MenuItem>
              <MenuItem>Delete a group</MenuItem>
              <MenuItem>Rename a group</MenuItem>
            </div>
          )}
        </>
      }
    >
      Manage Groups
    </MenuItem>
  );
}

function ContactsMenu() {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const refs = useMemo(() => [ref], []);
  const close = useCallback(() => setOpen(false), []);
  useOutsidePress(open, refs, close);

  return (
    <div ref={ref} className="relative">
      <MenuLabel label="Contacts" onClick={() => setOpen(true)} />
      {open && (
        <div role="menu" className="absolute left-0 top-full z-50 w-64 py-0.5" style={MENU_BOX}>
          <MenuItem
            onClick={() => {
              close();
              openAddContactWindow();
            }}
          >
            Add a Contact...
          </MenuItem>
          <MenuSeparator />
          <MenuItem>View Display Pictures</MenuItem>
          <MenuSeparator />
          <MenuItem>Manage Contacts</MenuItem>
          <ManageGroupsItem onChosen={close} />
        </div>
      )}
    </div>
  );
}

/** The main window's menu bar: File, Contacts, Actions, Tools and Help. */
export function MainMenuBar() {
  return (
    <div className="flex flex-row gap-0.5 relative z-40" role="menubar">
      <FileMenu />
      <ContactsMenu />
      <MenuLabel label="Actions" />
      <MenuLabel label="Tools" />
      <MenuLabel label="Help" />
    </div>
  );
}
