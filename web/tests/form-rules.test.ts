import {
  signInError,
  statusForLabel,
  toggleRememberBox,
  registrationFieldOf,
  validateRegistration,
  type RegistrationForm,
} from '@/features/main-window/form-rules';

describe('sign-in check', () => {
  it.each([
    ['   ', 'secret', 'Please enter your email and password'],
    ['a@b.co', '', 'Please enter your email and password'],
    ['', '', 'Please enter your email and password'],
    ['a@b.co', ' ', null],
    ['  a@b.co ', 'x', null],
  ])('%j / %j', (email, password, expected) => {
    expect(signInError(email, password)).toBe(expected);
  });

  it.each([
    ['Online', 'online'],
    ['Busy', 'busy'],
    ['Be Right Back', 'be_right_back'],
    ['Away', 'away'],
    ['On The Phone', 'on_the_phone'],
    ['Out To Lunch', 'out_to_lunch'],
    ['Appear Offline', 'appear_offline'],
    ['Invisible', 'online'],
  ])('label %s sends %s', (label, value) => {
    expect(statusForLabel(label)).toBe(value);
  });
});

describe('remember check boxes', () => {
  const none = { rememberMe: false, rememberPassword: false, signInAutomatically: true };
  const both = { rememberMe: true, rememberPassword: true, signInAutomatically: true };
  it.each([
    ['ticking the password ticks Remember Me', none, 'rememberPassword', true, both],
    ['clearing Remember Me clears the password', both, 'rememberMe', false, { ...none }],
    ['clearing the password keeps Remember Me', both, 'rememberPassword', false, { ...both, rememberPassword: false }],
    ['automatic sign-in is independent', both, 'signInAutomatically', false, { ...both, signInAutomatically: false }],
  ] as const)('%s', (_name, start, box, checked, expected) => {
    expect(toggleRememberBox(start, box, checked)).toEqual(expected);
  });
});

describe('registration rules', () => {
  const valid: RegistrationForm = {
    username: 'alice_01',
    email: 'alice@example.com',
    password: 'secret1',
    confirmPassword: 'secret1',
  };
  it.each<[string, Partial<RegistrationForm>, keyof RegistrationForm, string]>([
    ['blank username', { username: '   ' }, 'username', 'Username is required'],
    ['2-character username', { username: 'ab' }, 'username', 'Username must be at least 3 characters'],
    ['20-character username', { username: 'a'.repeat(20) }, 'username', 'Username must be less than 20 characters'],
    ['username with a space', { username: 'al ice' }, 'username', 'Username can only contain letters, numbers, hyphens, and underscores'],
    ['username with a non-ASCII letter', { username: 'jörg' }, 'username', 'Username can only contain letters, numbers, hyphens, and underscores'],
    ['blank e-mail', { email: ' ' }, 'email', 'Email is required'],
    ['e-mail without a dot in the domain', { email: 'a@b' }, 'email', 'Please enter a valid email address'],
    ['e-mail with two at signs', { email: 'a@b@c.de' }, 'email', 'Please enter a valid email address'],
    ['e-mail with a space', { email: 'a b@c.de' }, 'email', 'Please enter a valid email address'],
    ['empty password', { password: '', confirmPassword: '' }, 'password', 'Password is required'],
    ['5-character password', { password: '12345', confirmPassword: '12345' }, 'password', 'Password must be at least 6 characters'],
    ['50-character password', { password: 'p'.repeat(50), confirmPassword: 'p'.repeat(50) }, 'password', 'Password must be less than 50 characters'],
    ['50-character password of emoji', { password: '🔑'.repeat(50), confirmPassword: '🔑'.repeat(50) }, 'password', 'Password must be less than 50 characters'],
    ['5-character password of emoji', { password: '🔑'.repeat(5), confirmPassword: '🔑'.repeat(5) }, 'password', 'Password must be at least 6 characters'],
    ['empty confirmation', { confirmPassword: '' }, 'confirmPassword', 'Please confirm your password'],
    ['different confirmation', { confirmPassword: 'secret2' }, 'confirmPassword', 'Passwords do not match'],
  ])('%s', (_name, change, field, text) => {
    const errors = validateRegistration({ ...valid, ...change });
    expect(errors[field]).toBe(text);
  });

  it('passes a valid form, with the longest accepted 19 and 49 characters (counted as characters)', () => {
    expect(validateRegistration(valid)).toEqual({});
    for (const p of ['p'.repeat(49), '🔑'.repeat(49)]) {
      expect(validateRegistration({ ...valid, username: 'a-'.repeat(9) + 'a', password: p, confirmPassword: p })).toEqual({});
    }
  });

  it.each([
    ['Username is already taken', 'username'],
    ['Username must be less than 20 characters', 'username'],
    ['An account with this email already exists', 'email'],
    ['Please enter a valid email address', 'email'],
    ['Password must be less than 50 characters', 'password'],
    ['Failed to sign up', null],
    ['Too many requests', null],
  ])('the server refusal "%s" belongs under %s', (error, field) => {
    expect(registrationFieldOf(error)).toBe(field);
  });

  it('shows every field at once when all four are empty', () => {
    expect(validateRegistration({ username: '', email: '', password: '', confirmPassword: '' })).toEqual({
      username: 'Username is required',
      email: 'Email is required',
      password: 'Password is required',
      confirmPassword: 'Please confirm your password',
    });
  });
});
