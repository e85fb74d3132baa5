import type { RememberBoxes } from '@/features/main-window/form-rules';
import { LinkButton } from '@/features/main-window/ui';

/** The sign-in form's "Remember Me", "Remember my Password" and "Sign me in automatically" boxes. */
export function RememberChoices({
  boxes,
  disabled,
  onToggle,
  onForgetMe,
}: {
  boxes: RememberBoxes;
  disabled: boolean;
  onToggle(box: keyof RememberBoxes, checked: boolean): void;
  onForgetMe(): void;
}) {
  return (
    <div className="flex flex-col gap-0.5 mt-1">
      <div className="flex items-center gap-1">
        <input
          id="signin-remember-me"
          type="checkbox"
          checked={boxes.rememberMe}
          disabled={disabled}
          onChange={(e) => onToggle('rememberMe', e.target.checked)}
        />
        <label htmlFor="signin-remember-me">Remember Me</label>
        <LinkButton onClick={onForgetMe} disabled={disabled}>
          (Forget Me)
        </LinkButton>
      </div>
      <div className="flex items-center">
        <input
          id="signin-remember-password"
          type="checkbox"
          checked={boxes.rememberPassword}
          disabled={disabled}
          onChange={(e) => onToggle('rememberPassword', e.target.checked)}
        />
        <label htmlFor="signin-remember-password">Remember my Password</label>
      </div>
      <div className="flex items-center">
        <input
          id="signin-auto"
          type="checkbox"
          checked={boxes.signInAutomatically}
          disabled={disabled}
          onChange={(e) => onToggle('signInAutomatically', e.target.checked)}
        />
        <label htmlFor="signin-auto">Sign me in automatically</label>
      </div>
    </div>
  );
}
