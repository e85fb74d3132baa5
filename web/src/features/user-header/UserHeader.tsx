import { useMemo, useRef, useState, type ReactNode } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import {
  DEFAULT_PROFILE_PICTURE_URL,
  PRESENCE_STATUSES,
  presenceStatusEntry,
  type PresenceStatus,
} from '@/lib/constants';
import { useOutsidePress } from '@/lib/window';
import { WINDOW_KINDS, createWindow } from '@/lib/window-utils';
import { useUpdatePresence } from '@/features/user-header/hooks';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const MENU_FONT = PIXEL_FONT_STACK;

export interface UserHeaderProps {
  presenceStatus: PresenceStatus | string | undefined;
  onStatusChange(status: PresenceStatus): void;
}

export function openProfilePictureWindow(): void {
  createWindow('profile-picture-upload', '/profile-picture-upload.html', WINDOW_KINDS['profile-picture-upload']);
}

export function openOptionsWindow(): void {
  createWindow('options', '/options.html?option=profile', WINDOW_KINDS.options);
}

function Dot({ className }: { className: string }) {
  return <span aria-hidden className={`inline-block w-2 h-2 rounded-full shrink-0 ${className}`} />;
}

function MenuRow({ children, onClick }: { children: ReactNode; onClick(): void }) {
  return (
    <div
      role="menuitem"
      tabIndex={-1}
      className="flex items-center gap-2 w-full px-2 py-1 whitespace-nowrap cursor-default hover:bg-qiv-light-blue"
      style={{ fontFamily: MENU_FONT }}
      onClick={onClick}
    >
      {children}
    </div>
  );
}

export function UserHeader({ presenceStatus, onStatusChange }: UserHeaderProps) {
  const { data: user } = useCurrentUser();
  const [menuOpen, setMenuOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const refs = useMemo(() => [buttonRef, menuRef], []);
  const updatePresence = useUpdatePresence();
  useOutsidePress(menuOpen, refs, () => setMenuOpen(false), 'any');

  const entry = presenceStatusEntry(presenceStatus);
  const name = user?.displayName || user?.username || 'User';
  const picture = user?.displayPictureUrl || DEFAULT_PROFILE_PICTURE_URL;

  const choose = async (status: PresenceStatus) => {
    try {
      await updatePresence.mutateAsync(status);
    } catch (error) {
      console.error('Failed to update presence status:', error);
    }
    onStatusChange(status);
    setMenuOpen(false);
  };

  return (
    <div className="relative flex gap-2 px-2 pt-1 pb-1 shrink-0" data-testid="user-header">
      <div className="relative shrink-0 w-24 h-24">
        <div
          aria-hidden
          className="absolute left-2 right-2 -bottom-1 h-2 rounded-full"
          style={{ background: 'rgba(0, 0, 0, 0.25)', filter: 'blur(3px)' }}
        />
        <img
          src={picture}
          alt="Display picture"
          className="relative w-24 h-24 rounded-md object-cover bg-white"
          style={{ border: '1px solid #78859E' }}
        />
      </div>
      <div className="flex flex-col min-w-0 flex-1">
        <div className="flex items-center gap-1 min-w-0">
          <span className="font-bold text-lg truncate" style={{ fontFamily: MENU_FONT }} data-testid="user-name">
            {name}
          </span>
          <button
            ref={buttonRef}
            type="button"
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            className="flex items-center gap-1 shrink-0 whitespace-nowrap"
            style={{ background: 'transparent', border: 0, boxShadow: 'none', minWidth: 0, minHeight: 0, padding: '0 2px' }}
            onClick={() => setMenuOpen((open) => !open)}
          >
            <Dot className={entry.dotClass} />
            <span>({entry.label})</span>
            <span
              aria-hidden
              className="inline-block w-0 h-0"
              style={{
                borderLeft: '3px solid transparent',
                borderRight: '3px solid transparent',
                borderTop: '4px solid #000',
              }}
            />
          </button>
        </div>
        <div className="truncate" data-testid="personal-message">
          {user?.personalMessage ? (
            user.personalMessage
          ) : (
            <span className="text-gray-500">{'<Type a personal message>'}</span>
          )}
        </div>
        <div className="flex items-center gap-3 mt-auto">
          <a href="#" className="flex items-center gap-1 text-black no-underline" onClick={(e) => e.preventDefault()}>
            <img src="/qiv-mail.png" alt="" className="w-8 h-8" />
            <span>E-mail</span>
          </a>
          <a href="#" className="flex items-center gap-1 text-black no-underline" onClick={(e) => e.preventDefault()}>
            <img src="/butterfly.png" alt="" className="w-8 h-8" />
            <span>Velmor Today</span>
          </a>
        </div>
      </div>

      {menuOpen && (
        <div
          ref={menuRef}
          role="menu"
          className="absolute z-50 left-28 top-7 bg-white py-0.5 min-w-44"
          style={{ borderStyle: 'solid', borderWidth: 1, borderColor: '#DFDFDF #404040 #404040 #DFDFDF' }}
        >
          {PRESENCE_STATUSES.map((status) => (
            <MenuRow key={status.value} onClick={() => void choose(status.value)}>
              <Dot className={status.dotClass} />
              <span>{status.label}</span>
            </MenuRow>
          ))}
          <div role="separator" className="h-px bg-gray-400 my-0.5" />
          <MenuRow
            onClick={() => {
              setMenuOpen(false);
              openProfilePictureWindow();
            }}
          >
            Change display picture...
          </MenuRow>
          <MenuRow
            onClick={() => {
              setMenuOpen(false);
              openOptionsWindow();
            }}
          >
            Change display name...
          </MenuRow>
          <div role="separator" className="h-px bg-gray-400 my-0.5" />
          <MenuRow
            onClick={() => {
              setMenuOpen(false);
              openOptionsWindow();
            }}
          >
            Options
          </MenuRow>
        </div>
      )}
    </div>
  );
}
