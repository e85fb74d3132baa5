import { useCallStore } from '@/features/calls/call-store';
import type { CallEventMessage } from '@/features/calls/call-events';

export const DECLINED_RESET_MS = 2000;
export const ENDED_RESET_MS = 1000;

type Timer = (fn: () => void, ms: number) => unknown;

/** Moves this window's call state on the relayed call events. */
export class CallEventHandler {
  constructor(
    private readonly store = useCallStore,
    private readonly later: Timer = (fn, ms) => setTimeout(fn, ms),
  ) {}

  handleCallEvent(message: CallEventMessage, currentUserId: string | undefined): void {
    const payload = message.payload ?? {};
    const fromSelf = (who: unknown) => {
      if (who !== undefined && who === currentUserId) {
        console.log('Ignoring call event from self');
        return true;
      }
      return false;
    };
    switch (message.event) {
      case 'call_ringing':
        if (!fromSelf(payload.initiatorId)) this.handleCallRinging(payload.initiatorId);
        break;
      case 'call_answered':
        if (!fromSelf(payload.answeredBy)) this.handleCallAnswered();
        break;
      case 'call_declined':
        if (!fromSelf(payload.declinedBy)) this.handleCallDeclined();
        break;
      case 'call_ended':
        if (!fromSelf(payload.endedBy)) this.handleCallEnded();
        break;
      case 'call_missed':
        this.handleCallEnded();
        break;
      case 'call_failed':
        this.handleCallFailed();
        break;
      default:
        break;
    }
  }

  handleCallRinging(_callerId: string | undefined): void {
    this.store.getState().setCallState('ringing');
  }

  handleCallAnswered(): void {
    this.store.getState().setCallState('connecting');
  }

  handleCallDeclined(): void {
    this.endThenReset(DECLINED_RESET_MS);
  }

  handleCallEnded(): void {
    this.endThenReset(ENDED_RESET_MS);
  }

  handleCallFailed(): void {
    this.endThenReset(ENDED_RESET_MS);
  }

  /** State "ended", and a reset after `ms` of the call that ended (never of a newer one). */
  private endThenReset(ms: number): void {
    this.store.getState().setCallState('ended');
    this.later(resetLater(this.store), ms);
  }
}

/**
 * A reset to run later for the call the window is on now: when it runs, it resets the store only while the
 * window has neither started nor answered anything since (the same call and the same capture), so that a
 * call begun in the meantime, at a person's speed, is not torn down by the end of the one before.
 */
export function resetLater(store: typeof useCallStore): () => void {
  const { activeCall, localStream } = store.getState();
  return () => {
    const now = store.getState();
    if (now.activeCall !== activeCall || now.localStream !== localStream) {
      console.log('A newer call is under way; the delayed reset leaves it');
      return;
    }
    now.reset();
  };
}
