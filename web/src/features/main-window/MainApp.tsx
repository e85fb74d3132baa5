import { useCallback, useEffect, useState } from 'react';
import { useCurrentUser, useLogin, useRegister } from '@/lib/auth-hooks';
import { useAuthStore } from '@/lib/auth-store';
import { statusForLabel } from '@/features/main-window/form-rules';
import { MainLoadingScreen } from '@/features/main-window/MainLoadingScreen';
import { MainScreen } from '@/features/main-window/MainScreen';
import { RegisterScreen } from '@/features/main-window/RegisterScreen';
import { SignInScreen } from '@/features/main-window/SignInScreen';
import { MainWindowBackground } from '@/features/main-window/slots';

export type Screen = 'signin' | 'register' | 'main';

/** Shown on the sign-in form when the server accepted a sign-in but the session was refused. */
export const SESSION_REFUSED_TEXT = 'Your session could not be started. Please sign in again.';

export function MainApp() {
  const isAuthInitialized = useAuthStore((s) => s.isAuthInitialized);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const isAuthLoading = useAuthStore((s) => s.isAuthLoading);
  const [screen, setScreen] = useState<Screen>('signin');
  const [notice, setNotice] = useState('');
  const login = useLogin();
  const register = useRegister();
  const { data: currentUser, isFetched } = useCurrentUser();

  useEffect(() => {
    if (!isAuthInitialized) return;
    setScreen(isAuthenticated ? 'main' : 'signin');
  }, [isAuthInitialized, isAuthenticated]);

  // The server accepted the sign-in but the hosted project refused its tokens: the user entry is dropped
  // again, and without a session the page goes back to the sign-in form, which says so.
  useEffect(() => {
    if (screen === 'main' && isAuthInitialized && !isAuthenticated && isFetched && currentUser === null) {
      setNotice(SESSION_REFUSED_TEXT);
      setScreen('signin');
    }
  }, [screen, isAuthInitialized, isAuthenticated, isFetched, currentUser]);

  const onSignIn = useCallback(
    async (email: string, password: string, statusLabel: string) => {
      setNotice('');
      await login.mutateAsync({ email, password, presenceStatus: statusForLabel(statusLabel) });
      setScreen('main');
    },
    [login],
  );

  const onRegister = useCallback(
    async (username: string, email: string, password: string) => {
      setNotice('');
      await register.mutateAsync({ username, email, password, displayName: username });
      setScreen('main');
    },
    [register],
  );

  const ready = isAuthInitialized && !isAuthLoading;
  const signInShown = ready && screen === 'signin';
  // The sign-in form, once made, is kept hidden while signed in instead of made anew for every sign-in:
  // the engine itself keeps a text field that was typed in (its editing history; no script holds it),
  // and with it the whole form around it, so a form dropped after each sign-in stayed in memory with
  // its pictures. (The registration form, with fields of the same names, replaces it.)
  const [signInMade, setSignInMade] = useState(false);
  if (signInShown && !signInMade) setSignInMade(true);
  if (screen === 'register' && signInMade) setSignInMade(false);

  let content = null;
  if (!ready) content = <MainLoadingScreen />;
  else if (screen === 'main') content = <MainScreen />;
  else if (screen === 'register')
    content = <RegisterScreen onRegister={onRegister} onSwitchToSignIn={() => setScreen('signin')} />;

  return (
    <>
      <MainWindowBackground />
      {content}
      {(signInShown || (signInMade && screen !== 'register')) && (
        <div style={{ display: signInShown ? 'contents' : 'none' }}>
          <SignInScreen
            shown={signInShown}
            notice={notice}
            onSignIn={onSignIn}
            onSwitchToRegister={() => setScreen('register')}
          />
        </div>
      )}
    </>
  );
}
