import type { ReactNode } from 'react';

export const LABEL_COLOR = '#24245D';
export const LINK_COLOR = '#2F22DA';

export function ErrorBox({ children }: { children: ReactNode }) {
  return (
    <div
      role="alert"
      className="w-full px-2 py-1 mb-2 rounded-sm"
      style={{ background: '#FFE6E6', border: '1px solid #FF9999', color: '#990000' }}
    >
      {children}
    </div>
  );
}

export function FieldLabel({ htmlFor, children }: { htmlFor: string; children: ReactNode }) {
  return (
    <label htmlFor={htmlFor} className="block font-bold mb-0.5" style={{ color: LABEL_COLOR }}>
      {children}
    </label>
  );
}

export function LinkButton({
  children,
  onClick,
  disabled,
}: {
  children: ReactNode;
  onClick?: () => void;
  disabled?: boolean;
}) {
  return (
    <a
      href="#"
      className="underline cursor-pointer whitespace-nowrap"
      style={{ color: LINK_COLOR }}
      aria-disabled={disabled || undefined}
      onClick={(event) => {
        event.preventDefault();
        if (!disabled) onClick?.();
      }}
    >
      {children}
    </a>
  );
}
