import { useCallback, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useLogout } from '@/lib/auth-hooks';
import { WINDOW_KINDS, createWindow } from '@/lib/window-utils';
import { TitleBar } from '@/lib/window/TitleBar';
import { useOutsidePress } from '@/lib/window/useOutsidePress';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const MENU_FONT = { fontFamily: PIXEL_FONT_STACK } as const;

export function openAddContactWindow(): void {
  createWindow('add-contact', '/add-contact.html', WINDOW_KINDS['add-contact']);
}

export function openAddGroupWindow(): void {
  createWindow('add-group', '/add-group.html', WINDOW_KINDS['add-group']);
}

const MENU_BOX: CSSProperties = {
  background: '#fff',
  borderStyle: 'solid',
  borderWidth: 1,
  borderColor: '#DFDFDF #404040 #404040 #DFDFDF',
};

function MenuItem({
  children,
  onClick,
  trailing,
  onMouseEnter,
  onMouseLeave,
}: {
  children: ReactNode;
  onClick?: () => void;
  trailing?: ReactNode;
  onMouseEnter?: () => void;
  onMouseLeave?: () => void;
}) {
  return (
    <div
      role="menuitem"
      className="relative flex items-center gap-2 px-3 py-1.5 whitespace-nowrap cursor-default hover:bg-[#274997] hover:text-white"
      style={MENU_FONT}
      onClick={onClick}
      onMouseEnter={onMouseEnter}
      onMouseLeave={onMouseLeave}
    >
      <span className="inline-block w-4 shrink-0" />
      <span className="flex-1">{children}</span>
      {trailing}
    </div>
  );
}

function MenuSeparator() {
  return <div role="separator" className="h-px bg-gray-400" />;
}

function MenuLabel({ label, onClick }: { label: string; onClick?: () => void }) {
  return (
    <div
      className="px-3 py-1 cursor-pointer hover:bg-[#245DDA] hover:text-white"
      style={MENU_FONT}
      onClick={onClick}
    >
      {label}
    </div>
  );
}

function MenuBar() {
  const [fileOpen, setFileOpen] = useState(false);
  const [contactsOpen, setContactsOpen] = useState(false);
  const [manageGroupsOpen, setManageGroupsOpen] = useState(false);
  const fileRef = useRef<HTMLDivElement>(null);
  const contactsRef = useRef<HTMLDivElement>(null);
  const fileRefs = useMemo(() => [fileRef], []);
  const contactsRefs = useMemo(() => [contactsRef], []);
  const logout = useLogout();

  useOutsidePress(fileOpen, fileRefs, useCallback(() => setFileOpen(false), []));
  useOutsidePress(
    contactsOpen,
    contactsRefs,
    useCallback(() => {
      setContactsOpen(false);
      setManageGroupsOpen(false);
    }, []),
  );

  const closeContacts = () => {
    setContactsOpen(false);
    setManageGroupsOpen(false);
  };

  return (
    <div className="flex flex-row gap-0.5 relative z-40" role="menubar">
      <div ref={fileRef} className="relative">
        <MenuLabel label="File" onClick={() => setFileOpen(true)} />
        {fileOpen && (
          <div role="menu" className="absolute left-0 top-full z-50 min-w-48 py-0.5" style={MENU_BOX}>
            <MenuItem
              onClick={() => {
                setFileOpen(false);
                logout.mutate(undefined, { onError: () => undefined });
              }}
            >
              Sign out
            </MenuItem>
          </div>
        )}
      </div>
      <div ref={contactsRef} className="relative">
        <MenuLabel label="Contacts" onClick={() => setContactsOpen(true)} />
        {contactsOpen && (
          <div role="menu" className="absolute left-0 top-full z-50 w-64 py-0.5" style={MENU_BOX}>
            <MenuItem
              onClick={() => {
                closeContacts();
                openAddContactWindow();
              }}
            >
              Add a Contact...
            </MenuItem>
            <MenuSeparator />
            <MenuItem>View Display Pictures</MenuItem>
            <MenuSeparator />
            <MenuItem>Manage Contacts</MenuItem>
            <MenuItem
              onMouseEnter={() => setManageGroupsOpen(true)}
              onMouseLeave={() => setManageGroupsOpen(false)}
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
                  {manageGroupsOpen && (
                    <div
                      role="menu"
                      className="absolute top-0 z-50 w-64 py-0.5 text-black"
                      style={{ ...MENU_BOX, left: '100%', marginTop: -1 }}
                    >
                      <MenuItem
                        onClick={() => {
                          closeContacts();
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
          </div>
        )}
      </div>
      <MenuLabel label="Actions" />
      <MenuLabel label="Tools" />
      <MenuLabel label="Help" />
    </div>
  );
}

export interface MainLayoutProps {
  children?: ReactNode;
  title?: string;
  showIcon?: boolean;
}

/** The main window's frame: title bar, menu bar and the content panel. */
export function MainLayout({ children, title = 'Velmor Messenger', showIcon = true }: MainLayoutProps) {
  return (
    <div className="window flex flex-col h-screen">
      <TitleBar title={title} showIcon={showIcon} />
      <div className="window-body flex flex-col flex-1 min-h-0 overflow-hidden" style={{ margin: '0 3px' }}>
        <MenuBar />
        <div
          className="relative flex flex-col flex-1 min-h-0 rounded-t-md overflow-hidden"
          style={{
            border: '1px solid #A1A4B9',
            boxShadow: 'inset 0 1px rgba(255, 255, 255, 0.8)',
            background: '#FEFEFE',
          }}
        >
          <div aria-hidden className="absolute inset-0 pointer-events-none">
            <div
              className="absolute left-0 right-0 top-0 h-9 rounded-t-md"
              style={{ background: 'linear-gradient(#B8C6EA, transparent)', border: '1px solid #FEFEFE' }}
            />
            <div
              className="absolute left-0 right-0 bottom-0 top-9"
              style={{
                background:
                  'linear-gradient(rgba(184, 198, 234, 0), rgba(184, 198, 234, 0.8) 50%, rgba(184, 198, 234, 0))',
              }}
            />
            <img
              src="/background-logo.png"
              alt=""
              className="absolute w-64 bottom-10 right-4"
              style={{ opacity: 0.15 }}
            />
          </div>
          <div className="relative flex flex-col flex-1 min-h-0">
            <div className="flex items-center gap-2 px-2">
              <img src="/velmor-logo.png" alt="" className="h-9" />
              <span className="text-lg font-bold mt-3" style={{ color: '#11207e' }}>
                Messenger
              </span>
            </div>
            {children}
          </div>
        </div>
      </div>
    </div>
  );
}
