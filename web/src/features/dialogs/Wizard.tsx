import type { CSSProperties, ReactNode } from 'react';
import { WindowFrame } from '@/lib/window';
import { getCurrentWindow } from '@/lib/host/window';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

export const PIXEL_FONT: CSSProperties = { fontFamily: PIXEL_FONT_STACK };

/** Closes this dialog window; a refusal by the host leaves it as it is. */
export function closeThisWindow(): void {
  getCurrentWindow()
    .close()
    .catch((error: unknown) => {
      console.error('Failed to close window:', error);
    });
}

/** The query values of this window's address, read once when the page starts. */
export function readQuery(search: string = window.location.search): URLSearchParams {
  return new URLSearchParams(search);
}

/** The number of characters (not UTF-16 units) of a text. */
export function charCount(text: string): number {
  return Array.from(text).length;
}

export interface WizardProps {
  title: string;
  page: 1 | 2;
  busy: boolean;
  /** "Next" and "Finish" are disabled (and faded) while this holds. */
  nextDisabled?: boolean;
  onBack: () => void;
  onNext: () => void;
  children: ReactNode;
}

const fade = (disabled: boolean): CSSProperties => (disabled ? { opacity: 0.5 } : {});

/** The shared frame of the three wizards: banner, the current page and the Back / Next / Cancel row. */
export function Wizard({ title, page, busy, nextDisabled = false, onBack, onNext, children }: WizardProps) {
  const backDisabled = page === 1 || busy;
  const forwardDisabled = busy || nextDisabled;
  return (
    <WindowFrame title={title}>
      <div className="flex flex-col flex-1 min-h-0 bg-white" style={{ padding: '0.75rem 1rem' }}>
        <div className="flex justify-end shrink-0">
          <img src="/velmor-banner.png" alt="" draggable={false} />
        </div>
        <div className="flex-1 min-h-0 overflow-y-auto" style={{ paddingTop: '0.75rem' }} data-testid={`wizard-page-${page}`}>
          {children}
        </div>
        <div className="flex justify-end items-center shrink-0 gap-1" style={{ paddingTop: '0.5rem' }}>
          <button type="button" disabled={backDisabled} style={fade(backDisabled)} onClick={onBack}>
            Back
          </button>
          <button type="button" disabled={forwardDisabled} style={fade(forwardDisabled)} onClick={page === 1 ? onNext : closeThisWindow}>
            {busy ? 'Loading...' : page === 1 ? 'Next' : 'Finish'}
          </button>
          <span style={{ width: '1rem' }} />
          <button type="button" disabled={busy} style={fade(busy)} onClick={closeThisWindow}>
            Cancel
          </button>
        </div>
      </div>
    </WindowFrame>
  );
}

/** A bold outcome sentence of a wizard's second page. */
export function Outcome({ children }: { children: ReactNode }) {
  return (
    <p className="font-bold" style={{ ...PIXEL_FONT, margin: 0 }} data-testid="outcome">
      {children}
    </p>
  );
}

/** A red box holding an error text. */
export function ErrorBox({ children }: { children: ReactNode }) {
  return (
    <div
      role="alert"
      style={{ border: '1px solid #c00', background: '#fee', color: '#c00', padding: '0.25rem 0.5rem', margin: '0.25rem 0' }}
    >
      {children}
    </div>
  );
}

export function errorMessage(error: unknown, fallback = 'An error occurred'): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
