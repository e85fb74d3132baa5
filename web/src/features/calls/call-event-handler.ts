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

  /** State "ended", and a reset of the store as it is when the plain timer fires. */
  private endThenReset(ms: number): void {
    this.store.getState().setCallState('ended');
    this.later(() => this.store.getState().reset(), ms);
  }
}
