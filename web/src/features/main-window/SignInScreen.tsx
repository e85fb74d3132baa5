import { MainLayout } from '@/lib/window';
import { ErrorBox, FieldLabel, LABEL_COLOR, LinkButton } from '@/features/main-window/ui';
import { MainMenuBar } from '@/features/main-window/MainMenuBar';
import { RememberChoices } from '@/features/main-window/RememberChoices';
import { SignInPictures } from '@/features/main-window/SignInPictures';
import { SignInStatusPicker } from '@/features/main-window/SignInStatusPicker';
import { useSignInForm } from '@/features/main-window/use-sign-in-form';

export interface SignInScreenProps {
  onSignIn(email: string, password: string, statusLabel: string): Promise<void>;
  onSwitchToRegister(): void;
  /** A text the form opens with in its error box (a sign-in that did not last). */
  notice?: string;
  /** False while the form is kept hidden (signed in, or the registration form shown). */
  shown?: boolean;
}

export function SignInScreen({ onSignIn, onSwitchToRegister, notice, shown = true }: SignInScreenProps) {
  const form = useSignInForm(onSignIn, notice, shown);
  const { busy } = form;

  return (
    <MainLayout title="Velmor Messenger" menu={<MainMenuBar />} controls={shown}>
      <form
        className="flex flex-col items-center flex-1 min-h-0 overflow-y-auto px-6 pt-2 pb-3"
        onSubmit={form.submit}
        noValidate
      >
        {form.error && <ErrorBox>{form.error}</ErrorBox>}
        <SignInPictures shown={shown} />

        <div className="w-full max-w-64 flex flex-col gap-1.5">
          <div>
            <FieldLabel htmlFor="signin-email">Email address:</FieldLabel>
            <input
              id="signin-email"
              type="email"
              className="w-full"
              placeholder="name@example.com"
              value={form.email}
              disabled={busy}
              onChange={(e) => form.setEmail(e.target.value)}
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
              value={form.password}
              disabled={busy}
              onChange={(e) => form.setPassword(e.target.value)}
              autoComplete="current-password"
            />
          </div>
          <SignInStatusPicker value={form.statusLabel} disabled={busy} onChange={form.setStatusLabel} />
          <RememberChoices boxes={form.boxes} disabled={busy} onToggle={form.toggle} onForgetMe={form.forgetMe} />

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
