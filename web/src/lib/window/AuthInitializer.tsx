import { useEffect, useRef, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ACCOUNT_SIGNED_OUT_EVENT, authKeys, useCurrentUser, type CurrentUser } from '@/lib/auth-hooks';
import { useAuthStore, type AuthSubscription } from '@/lib/auth-store';
import {
  CLOCK_WINDOW,
  initPresenceChannel,
  isPresenceRunning,
  reassertIfStoredOffline,
  startPresence,
  statusAtStart,
  stopPresence,
} from '@/lib/presence-service';
import { listen } from '@/lib/host/event';
import { getCurrentWindow } from '@/lib/host/window';
import { useSettingsStore } from '@/lib/settings-store';

export interface AuthInitializerProps {
  children?: ReactNode;
  /** What the page draws until the session is known; without it, nothing. */
  loading?: ReactNode;
}

// The user presence was started for in this page, or null while it is not running (it stops at sign-out
// and starts again at the next sign-in).
let presenceUserId: string | null = null;

function isOwnWindowOfAccount(): boolean {
  const label = getCurrentWindow().label;
  return label !== '' && label !== CLOCK_WINDOW;
}

function closeThisWindow(): void {
  getCurrentWindow()
    .close()
    .catch((error: unknown) => console.error('Failed to close window at sign-out:', error));
}

/** The bootstrap gate of every page: settings mirror, account session, presence. */
export function AuthInitializer({ children, loading }: AuthInitializerProps) {
  const isAuthInitialized = useAuthStore((s) => s.isAuthInitialized);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const { data: currentUser } = useCurrentUser();
  const queryClient = useQueryClient();
  const subscription = useRef<AuthSubscription | null>(null);

  useEffect(() => {
    useSettingsStore
      .getState()
      .loadSettings()
      .catch((error: unknown) => console.error('Failed to load settings:', error));

    let mounted = true;
    useAuthStore
      .getState()
      .initialize()
      .then((sub) => {
        if (mounted) subscription.current = sub;
        else sub.unsubscribe();
      })
      .catch((error: unknown) => {
        // Without an answer from the session the page would wait for ever: treat it as signed out.
        console.error('Failed to initialize authentication:', error);
        useAuthStore.setState({ isAuthInitialized: true, isAuthenticated: false, isAuthLoading: false });
      });
    return () => {
      mounted = false;
      subscription.current?.unsubscribe();
      subscription.current = null;
    };
  }, []);

  useEffect(() => {
    if (isAuthInitialized && !isAuthenticated) {
      // Signed out: presence ends here and starts again at the next sign-in.
      if (presenceUserId !== null) {
        presenceUserId = null;
        stopPresence().catch((error: unknown) => console.error('Failed to stop presence:', error));
      }
      return;
    }
    if (!isAuthInitialized || !currentUser?.id) return;
    if (presenceUserId === null) {
      presenceUserId = currentUser.id;
      const initial = statusAtStart(currentUser.presenceStatus);
      // The stored "offline" of a program that was not running is not shown as the user's status.
      if (initial !== currentUser.presenceStatus) {
        queryClient.setQueryData<CurrentUser | null>(authKeys.currentUser, (old) =>
          old && old.id === currentUser.id ? { ...old, presenceStatus: initial } : old,
        );
      }
      startPresence(currentUser.id, currentUser.presenceStatus);
    } else if (currentUser.id !== presenceUserId) {
      // Another account signed in in this page: its presence must not be tracked under the former user's
      // key, so the channel is joined again for the new id (tracking and auto-away carry on).
      presenceUserId = currentUser.id;
      initPresenceChannel(currentUser.id).catch((error: unknown) =>
        console.error('Failed to initialize presence channel:', error),
      );
    } else if (isPresenceRunning()) {
      reassertIfStoredOffline(currentUser.presenceStatus);
    }
  }, [isAuthInitialized, isAuthenticated, currentUser?.id, currentUser?.presenceStatus, queryClient]);

  // The account's windows (conversations, dialogs, toasts) close when it signs out: the main window says so,
  // or this window's own session ends. The main window stays and shows its sign-in screen.
  const wasSignedIn = useRef(false);
  useEffect(() => {
    if (!isOwnWindowOfAccount()) return undefined;
    const unlisten = listen(ACCOUNT_SIGNED_OUT_EVENT, closeThisWindow).catch(() => null);
    return () => {
      void unlisten.then((stop) => stop?.());
    };
  }, []);
  useEffect(() => {
    if (!isAuthInitialized) return;
    if (isAuthenticated) wasSignedIn.current = true;
    else if (wasSignedIn.current && isOwnWindowOfAccount()) closeThisWindow();
  }, [isAuthInitialized, isAuthenticated]);

  // The page's session state on its root element, for tests and diagnostics of the running program.
  useEffect(() => {
    document.documentElement.dataset.authState = !isAuthInitialized
      ? 'initializing'
      : isAuthenticated
        ? 'signed-in'
        : 'signed-out';
  }, [isAuthInitialized, isAuthenticated]);

  if (!isAuthInitialized && loading !== undefined) return <>{loading}</>;
  return <>{children}</>;
}

/** Lets tests start a fresh page. */
export function resetAuthInitializerForTests(): void {
  presenceUserId = null;
}
