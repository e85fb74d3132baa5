import { useState, type FormEvent } from 'react';
import { MainLayout } from '@/lib/window';
import {
  registrationFieldOf,
  validateRegistration,
  type RegistrationErrors,
  type RegistrationForm,
} from '@/features/main-window/form-rules';
import { ErrorBox, FieldLabel, LABEL_COLOR } from '@/features/main-window/ui';
import { MainMenuBar } from '@/features/main-window/MainMenuBar';

export interface RegisterScreenProps {
  onRegister(username: string, email: string, password: string): Promise<void>;
  onSwitchToSignIn(): void;
}

const FIELDS: ReadonlyArray<{
  key: keyof RegistrationForm;
  label: string;
  type: 'text' | 'email' | 'password';
  placeholder: string;
  autoComplete: string;
}> = [
  { key: 'username', label: 'Username:', type: 'text', placeholder: 'Choose a username', autoComplete: 'username' },
  { key: 'email', label: 'Email address:', type: 'email', placeholder: 'name@example.com', autoComplete: 'email' },
  {
    key: 'password',
    label: 'Password:',
    type: 'password',
    placeholder: 'Create a password',
    autoComplete: 'new-password',
  },
  {
    key: 'confirmPassword',
    label: 'Confirm Password:',
    type: 'password',
    placeholder: 'Confirm your password',
    autoComplete: 'new-password',
  },
];

const EMPTY: RegistrationForm = { username: '', email: '', password: '', confirmPassword: '' };

export function RegisterScreen({ onRegister, onSwitchToSignIn }: RegisterScreenProps) {
  const [form, setForm] = useState<RegistrationForm>(EMPTY);
  const [fieldErrors, setFieldErrors] = useState<RegistrationErrors>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const change = (key: keyof RegistrationForm, value: string) => {
    setForm((current) => ({ ...current, [key]: value }));
    setFieldErrors((current) => {
      if (!current[key]) return current;
      const next = { ...current };
      delete next[key];
      return next;
    });
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const errors = validateRegistration(form);
    setFieldErrors(errors);
    if (Object.keys(errors).length > 0) return;
    setError('');
    setBusy(true);
    try {
      await onRegister(form.username, form.email, form.password);
    } catch (err) {
      const message = err instanceof Error ? err.message : '';
      // The server's refusal of one field shows under that field, like the form's own rules.
      const field = message ? registrationFieldOf(message) : null;
      if (field) setFieldErrors({ [field]: message });
      else setError(message || 'Registration failed. Please try again.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <MainLayout title="Velmor Messenger" menu={<MainMenuBar />}>
      <form className="flex flex-col items-center flex-1 min-h-0 overflow-y-auto px-6 pt-2 pb-3" onSubmit={submit}>
        <h2 className="text-xl font-bold m-0" style={{ color: LABEL_COLOR }}>
          Create Account
        </h2>
        <p className="mt-1 mb-3 text-gray-600">Join Velmor Messenger today</p>
        {error && <ErrorBox>{error}</ErrorBox>}
        <div className="w-full max-w-64 flex flex-col gap-2">
          {FIELDS.map((field) => {
            const fieldError = fieldErrors[field.key];
            const id = `register-${field.key}`;
            return (
              <div key={field.key}>
                <FieldLabel htmlFor={id}>{field.label}</FieldLabel>
                <input
                  id={id}
                  type={field.type}
                  className="w-full"
                  placeholder={field.placeholder}
                  autoComplete={field.autoComplete}
                  value={form[field.key]}
                  disabled={busy}
                  aria-invalid={fieldError ? true : undefined}
                  aria-describedby={fieldError ? `${id}-error` : undefined}
                  style={fieldError ? { borderColor: '#FF0000' } : undefined}
                  onChange={(e) => change(field.key, e.target.value)}
                />
                {fieldError && (
                  <div id={`${id}-error`} className="mt-0.5" style={{ color: '#CC0000' }}>
                    {fieldError}
                  </div>
                )}
              </div>
            );
          })}
          <div className="flex justify-center mt-2">
            <button type="submit" disabled={busy}>
              {busy ? 'Creating account...' : 'Create Account'}
            </button>
          </div>
          <div className="mt-3 pt-3 flex flex-col items-center gap-1" style={{ borderTop: '1px solid #B8C6EA' }}>
            <span>Already have an account?</span>
            <button type="button" disabled={busy} onClick={onSwitchToSignIn}>
              Sign in here
            </button>
          </div>
        </div>
      </form>
    </MainLayout>
  );
}
