import type { PresenceStatus } from '@/lib/constants';

/** Status labels of the sign-in drop-down, in order, with the value that is sent. */
export const SIGN_IN_STATUS_OPTIONS: ReadonlyArray<{ label: string; value: PresenceStatus }> = [
  { label: 'Online', value: 'online' },
  { label: 'Busy', value: 'busy' },
  { label: 'Be Right Back', value: 'be_right_back' },
  { label: 'Away', value: 'away' },
  { label: 'On The Phone', value: 'on_the_phone' },
  { label: 'Out To Lunch', value: 'out_to_lunch' },
  { label: 'Appear Offline', value: 'appear_offline' },
];

/** The presence value for a drop-down label; any other label signs in "online". */
export function statusForLabel(label: string): PresenceStatus {
  return SIGN_IN_STATUS_OPTIONS.find((o) => o.label === label)?.value ?? 'online';
}

/** The sign-in form's check, before anything is sent; null when the form may be sent. */
export function signInError(email: string, password: string): string | null {
  return email.trim() === '' || password === '' ? 'Please enter your email and password' : null;
}

export interface RememberBoxes {
  rememberMe: boolean;
  rememberPassword: boolean;
  signInAutomatically: boolean;
}

/** Ticking "Remember my Password" ticks "Remember Me"; clearing "Remember Me" clears "Remember my Password". */
export function toggleRememberBox(boxes: RememberBoxes, box: keyof RememberBoxes, checked: boolean): RememberBoxes {
  const next = { ...boxes, [box]: checked };
  if (box === 'rememberPassword' && checked) next.rememberMe = true;
  if (box === 'rememberMe' && !checked) next.rememberPassword = false;
  return next;
}

export interface RegistrationForm {
  username: string;
  email: string;
  password: string;
  confirmPassword: string;
}

export type RegistrationErrors = Partial<Record<keyof RegistrationForm, string>>;

/**
 * Upper limits, as the server applies them: a username of USERNAME_LIMIT characters or a password of
 * PASSWORD_LIMIT characters is refused ("less than"). Lengths count characters (code points), not UTF-16 units.
 */
export const USERNAME_LIMIT = 20;
export const PASSWORD_LIMIT = 50;

function characters(text: string): number {
  return [...text].length;
}
const USERNAME_CHARS = /^[A-Za-z0-9_-]+$/;
const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function usernameError(username: string): string | undefined {
  if (username.trim() === '') return 'Username is required';
  if (characters(username) < 3) return 'Username must be at least 3 characters';
  if (characters(username) >= USERNAME_LIMIT) return 'Username must be less than 20 characters';
  if (!USERNAME_CHARS.test(username)) return 'Username can only contain letters, numbers, hyphens, and underscores';
  return undefined;
}

function emailError(email: string): string | undefined {
  if (email.trim() === '') return 'Email is required';
  if (!EMAIL_SHAPE.test(email)) return 'Please enter a valid email address';
  return undefined;
}

function passwordError(password: string): string | undefined {
  if (password === '') return 'Password is required';
  if (characters(password) < 6) return 'Password must be at least 6 characters';
  if (characters(password) >= PASSWORD_LIMIT) return 'Password must be less than 50 characters';
  return undefined;
}

function confirmError(password: string, confirm: string): string | undefined {
  if (confirm === '') return 'Please confirm your password';
  if (confirm !== password) return 'Passwords do not match';
  return undefined;
}

/**
 * The field a refusal of the server's registration belongs under, by its text (the server words its
 * refusals like the form's rules); null for a refusal of the whole form.
 */
export function registrationFieldOf(error: string): keyof RegistrationForm | null {
  if (/^Username\b/.test(error)) return 'username';
  if (/^(Email\b|Please enter a valid email|An account with this email)/.test(error)) return 'email';
  if (/^Password\b/.test(error)) return 'password';
  return null;
}

/** Every field's first failing rule; an empty object when the form passes. */
export function validateRegistration(form: RegistrationForm): RegistrationErrors {
  const errors: RegistrationErrors = {};
  const checks: Array<[keyof RegistrationForm, string | undefined]> = [
    ['username', usernameError(form.username)],
    ['email', emailError(form.email)],
    ['password', passwordError(form.password)],
    ['confirmPassword', confirmError(form.password, form.confirmPassword)],
  ];
  for (const [key, error] of checks) if (error) errors[key] = error;
  return errors;
}
