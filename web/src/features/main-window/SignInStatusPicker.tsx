import { SIGN_IN_STATUS_OPTIONS } from '@/features/main-window/form-rules';
import { FieldLabel } from '@/features/main-window/ui';

/** The status the user signs in with, by its label. */
export function SignInStatusPicker({
  value,
  disabled,
  onChange,
}: {
  value: string;
  disabled: boolean;
  onChange(label: string): void;
}) {
  return (
    <div>
      <FieldLabel htmlFor="signin-status">Status:</FieldLabel>
      <select
        id="signin-status"
        className="w-full"
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
      >
        {SIGN_IN_STATUS_OPTIONS.map((option) => (
          <option key={option.value} value={option.label}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}
