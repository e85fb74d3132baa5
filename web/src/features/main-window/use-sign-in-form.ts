import { useEffect, useRef, useState, type FormEvent } from 'react';
import { invoke } from '@/lib/host/core';
import type { AuthPreferences } from '@/lib/auth-store';
import { signInError, toggleRememberBox, type RememberBoxes } from '@/features/main-window/form-rules';

const DEFAULT_BOXES: RememberBoxes = { rememberMe: false, rememberPassword: false, signInAutomatically: true };

type SignIn = (email: string, password: string, statusLabel: string) => Promise<void>;

/**
 * The sign-in form's fields and what they do: the remembered address, password and choices are read
 * from the host each time the form is shown, forgotten on request, and saved after a sign-in that
 * succeeded. The form is kept while hidden (see `MainApp`); hidden, it holds nothing of what was typed
 * and starts afresh when shown again.
 */
export function useSignInForm(onSignIn: SignIn, notice: string | undefined, shown = true) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [statusLabel, setStatusLabel] = useState('Online');
  const [boxes, setBoxes] = useState<RememberBoxes>(DEFAULT_BOXES);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(notice ?? '');
  const latestNotice = useRef(notice);
  latestNotice.current = notice;

  useEffect(() => {
    if (!shown) {
      setEmail('');
      setPassword('');
      setStatusLabel('Online');
      setBoxes(DEFAULT_BOXES);
      setBusy(false);
      return;
    }
    setError(latestNotice.current ?? '');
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
  }, [shown]);

  const toggle = (box: keyof RememberBoxes, checked: boolean) =>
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

  return {
    email,
    setEmail,
    password,
    setPassword,
    statusLabel,
    setStatusLabel,
    boxes,
    toggle,
    forgetMe,
    busy,
    error,
    submit,
  };
}
