import type { ReactNode } from 'react';
import type { RememberBoxes } from '@/features/main-window/form-rules';
import { LinkButton } from '@/features/main-window/ui';

type Toggle = (box: keyof RememberBoxes, checked: boolean) => void;

/** One box of the sign-in form with its label (and what follows it on its line). */
function ChoiceBox({
  id,
  box,
  label,
  boxes,
  disabled,
  onToggle,
  className = 'flex items-center',
  children,
}: {
  id: string;
  box: keyof RememberBoxes;
  label: string;
  boxes: RememberBoxes;
  disabled: boolean;
  onToggle: Toggle;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <div className={className}>
      <input id={id} type="checkbox" checked={boxes[box]} disabled={disabled} onChange={(e) => onToggle(box, e.target.checked)} />
      <label htmlFor={id}>{label}</label>
      {children}
    </div>
  );
}

/** The sign-in form's "Remember Me", "Remember my Password" and "Sign me in automatically" boxes. */
export function RememberChoices({
  boxes,
  disabled,
  onToggle,
  onForgetMe,
}: {
  boxes: RememberBoxes;
  disabled: boolean;
  onToggle: Toggle;
  onForgetMe(): void;
}) {
  const shared = { boxes, disabled, onToggle };
  return (
    <div className="flex flex-col gap-0.5 mt-1">
      <ChoiceBox id="signin-remember-me" box="rememberMe" label="Remember Me" className="flex items-center gap-1" {...shared}>
        <LinkButton onClick={onForgetMe} disabled={disabled}>
          (Forget Me)
        </LinkButton>
      </ChoiceBox>
      <ChoiceBox id="signin-remember-password" box="rememberPassword" label="Remember my Password" {...shared} />
      <ChoiceBox id="signin-auto" box="signInAutomatically" label="Sign me in automatically" {...shared} />
    </div>
  );
}
