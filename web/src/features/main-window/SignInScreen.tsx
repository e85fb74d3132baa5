import { useEffect, useState, type FormEvent } from 'react';
import { invoke } from '@/lib/host/core';
import type { AuthPreferences } from '@/lib/auth-store';
import { SIGN_IN_PICTURES } from '@/lib/constants';
import { MainLayout } from '@/lib/window';
import {
  SIGN_IN_STATUS_OPTIONS,
  signInError,
  toggleRememberBox,
  type RememberBoxes,
} from '@/features/main-window/form-rules';
import { ErrorBox, FieldLabel, LABEL_COLOR, LinkButton } from '@/features/main-window/ui';
import { MainMenuBar } from '@/features/main-window/MainMenuBar';

export interface SignInScreenProps {
  onSignIn(email: string, password: string, statusLabel: string): Promise<void>;
  onSwitchToRegister(): void;
  /** A text the form opens with in its error box (a sign-in that did not last). */
  notice?: string;
}

const PICTURE_INTERVAL_MS = 5000;
const DEFAULT_BOXES: RememberBoxes = { rememberMe: false, rememberPassword: false, signInAutomatically: true };

export function SignInScreen({ onSignIn, onSwitchToRegister, notice }: SignInScreenProps) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [statusLabel, setStatusLabel] = useState('Online');
  const [boxes, setBoxes] = useState<RememberBoxes>(DEFAULT_BOXES);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(notice ?? '');
  const [pictureIndex, setPictureIndex] = useState(0);

  useEffect(() => {
    let cancelled = false;
    (async () => {
      try {
        const preferences = await invoke<AuthPreferences>('get_auth_preferences');
        const [rememberedEmail, rememberedPassword] = await invoke<[string | null, string | null]>(
          'get_remembered_credentials',
        );
        if (cancelled) return;
        if (preferences.rememberMe && rememberedEmail) setEmail(rememberedEmail);
        if (preferences.rememberPassword && rememberedPassword) setPassword(rememberedPassword);
        setBoxes({
          rememberMe: preferences.rememberMe ?? false,
          rememberPassword: preferences.rememberPassword ?? false,
          signInAutomatically: preferences.signInAutomatically ?? true,
        });
      } catch (err) {
        console.error('Failed to load auth preferences:', err);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, []);

  useEffect(() => {
    const timer = setInterval(
      () => setPictureIndex((index) => (index + 1) % SIGN_IN_PICTURES.length),
      PICTURE_INTERVAL_MS,
    );
    return () => clearInterval(timer);
  }, []);

  const toggle = (box: keyof RememberBoxes) => (checked: boolean) =>
    setBoxes((current) => toggleRememberBox(current, box, checked));

  const forgetMe = async () => {
    try {
      await invoke('clear_auth_preferences');
      setEmail('');
      setPassword('');
      setBoxes(DEFAULT_BOXES);
    } catch (err) {
      console.error('Failed to clear preferences:', err);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    const invalid = signInError(email, password);
    if (invalid) {
      setError(invalid);
      return;
    }
    setBusy(true);
    try {
      await onSignIn(email, password, statusLabel);
      try {
        await invoke('save_auth_preferences', {
          preferences: {
            rememberMe: boxes.rememberMe,
            rememberPassword: boxes.rememberPassword,
            signInAutomatically: boxes.signInAutomatically,
            rememberedEmail: boxes.rememberMe ? email : null,
          },
          password: boxes.rememberPassword ? password : null,
        });
      } catch (err) {
        console.error('Failed to save preferences:', err);
      }
    } catch (err) {
      const message = err instanceof Error ? err.message : '';
      setError(message || 'Sign in failed. Please try again.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <MainLayout title="Velmor Messenger" menu={<MainMenuBar />}>
      <form
        className="flex flex-col items-center flex-1 min-h-0 overflow-y-auto px-6 pt-2 pb-3"
        onSubmit={submit}
        noValidate
      >
        {error && <ErrorBox>{error}</ErrorBox>}
        <div
          className="relative w-44 h-44 shrink-0 bg-white rounded-md overflow-hidden mb-3"
          style={{ border: '1px solid #78859E' }}
          data-testid="sign-in-pictures"
        >
          {SIGN_IN_PICTURES.map((src, index) => (
            <img
              key={src}
              src={src}
              alt=""
              className="absolute inset-0 w-full h-full object-cover transition-opacity duration-1000"
              style={{ opacity: index === pictureIndex ? 1 : 0 }}
            />
          ))}
        </div>

        <div className="w-full max-w-64 flex flex-col gap-1.5">
          <div>
            <FieldLabel htmlFor="signin-email">Email address:</FieldLabel>
            <input
              id="signin-email"
              type="email"
              className="w-full"
              placeholder="name@example.com"
              value={email}
              disabled={busy}
              onChange={(e) => setEmail(e.target.value)}
              autoComplete="username"
            />
          </div>
          <div>
            <FieldLabel htmlFor="signin-password">Password:</FieldLabel>
            <input
              id="signin-password"
              type="password"
              className="w-full"
              placeholder="********"
              value={password}
              disabled={busy}
              onChange={(e) => setPassword(e.target.value)}
              autoComplete="current-password"
            />
          </div>
          <div>
            <FieldLabel htmlFor="signin-status">Status:</FieldLabel>
            <select
              id="signin-status"
              className="w-full"
              value={statusLabel}
              disabled={busy}
              onChange={(e) => setStatusLabel(e.target.value)}
            >
              {SIGN_IN_STATUS_OPTIONS.map((option) => (
                <option key={option.value} value={option.label}>
                  {option.label}
                </option>
              ))}
            </select>
          </div>

          <div className="flex flex-col gap-0.5 mt-1">
            <div className="flex items-center gap-1">
              <input
                id="signin-remember-me"
                type="checkbox"
                checked={boxes.rememberMe}
                disabled={busy}
                onChange={(e) => toggle('rememberMe')(e.target.checked)}
              />
              <label htmlFor="signin-remember-me">Remember Me</label>
              <LinkButton onClick={forgetMe} disabled={busy}>
                (Forget Me)
              </LinkButton>
            </div>
            <div className="flex items-center">
              <input
                id="signin-remember-password"
                type="checkbox"
                checked={boxes.rememberPassword}
                disabled={busy}
                onChange={(e) => toggle('rememberPassword')(e.target.checked)}
              />
              <label htmlFor="signin-remember-password">Remember my Password</label>
            </div>
            <div className="flex items-center">
              <input
                id="signin-auto"
                type="checkbox"
                checked={boxes.signInAutomatically}
                disabled={busy}
                onChange={(e) => toggle('signInAutomatically')(e.target.checked)}
              />
              <label htmlFor="signin-auto">Sign me in automatically</label>
            </div>
          </div>

          <div className="flex justify-center mt-2">
            <button type="submit" disabled={busy}>
              {busy ? 'Signing in...' : 'Sign In'}
            </button>
          </div>

        </div>

        <div className="w-full max-w-80 flex justify-between items-start gap-3 mt-3">
          <div className="flex flex-col gap-0.5">
            <LinkButton>Forgot your password?</LinkButton>
            <LinkButton>Service Status</LinkButton>
          </div>
          <LinkButton onClick={onSwitchToRegister} disabled={busy}>
            Get a new account
          </LinkButton>
        </div>

        <div className="mt-auto pt-3 font-bold" style={{ color: LABEL_COLOR }}>
          Velmor Network
        </div>
      </form>
    </MainLayout>
  );
}
