import { useEffect, useRef, type ReactNode } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { useAuthStore, type AuthSubscription } from '@/lib/auth-store';
import { initPresenceChannel, initPresenceLifecycle, startActivityTracking } from '@/lib/presence-service';
import { useSettingsStore } from '@/lib/settings-store';
import { LoadingScreen } from '@/lib/window/LoadingScreen';

export interface AuthInitializerProps {
  children?: ReactNode;
  showLoading?: boolean;
}

// Presence starts at most once in the page's lifetime; this is the user it was started for.
let presenceStarted = false;
let presenceUserId: string | null = null;

/** The bootstrap gate of every page: settings mirror, account session, presence. */
export function AuthInitializer({ children, showLoading = false }: AuthInitializerProps) {
  const isAuthInitialized = useAuthStore((s) => s.isAuthInitialized);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const { data: currentUser } = useCurrentUser();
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
    if (!isAuthInitialized || !isAuthenticated || !currentUser?.id) return;
    if (presenceStarted) {
      // Another account signed in in this page: its presence must not be tracked under the former user's
      // key, so the channel is joined again for the new id (tracking and auto-away carry on).
      if (currentUser.id !== presenceUserId) {
        presenceUserId = currentUser.id;
        initPresenceChannel(currentUser.id).catch((error: unknown) =>
          console.error('Failed to initialize presence channel:', error),
        );
      }
      return;
    }
    presenceStarted = true;
    presenceUserId = currentUser.id;
    initPresenceChannel(currentUser.id).catch((error: unknown) =>
      console.error('Failed to initialize presence channel:', error),
    );
    initPresenceLifecycle().catch((error: unknown) =>
      console.error('Failed to initialize presence lifecycle:', error),
    );
    startActivityTracking(currentUser.presenceStatus ?? 'online');
  }, [isAuthInitialized, isAuthenticated, currentUser?.id, currentUser?.presenceStatus]);

  // The page's session state on its root element, for tests and diagnostics of the running program.
  useEffect(() => {
    document.documentElement.dataset.authState = !isAuthInitialized
      ? 'initializing'
      : isAuthenticated
        ? 'signed-in'
        : 'signed-out';
  }, [isAuthInitialized, isAuthenticated]);

  if (!isAuthInitialized && showLoading) return <LoadingScreen />;
  return <>{children}</>;
}

/** Lets tests start a fresh page. */
export function resetAuthInitializerForTests(): void {
  presenceStarted = false;
  presenceUserId = null;
}
