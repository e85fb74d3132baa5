import type { KeyboardEvent } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { useEndCall } from '@/features/calls/calls-api';
import { useEndActiveCall, useIncomingCall } from '@/features/calls/call-flows';
import { callCardLine } from '@/features/calls/call-logic';
import { useJoinWhileRinging } from '@/features/calls/call-signaling';
import type { CallType } from '@/features/calls/call-store';

const PIXEL_FONT = { fontFamily: '"Pixelated MS Sans Serif", Tahoma, Arial, sans-serif', fontSize: 11 } as const;

/** The short grey rule above a call line and a call in progress. */
export function CallRule() {
  return <div className="bg-gray-300 my-1" style={{ height: 1, width: '4rem' }} />;
}

/** A card control: the label with its shortcut; "..." and half opacity while its request is pending. */
function CardControl({ label, letter, pending, onPress }: { label: string; letter: 'W' | 'Q'; pending: boolean; onPress: () => void }) {
  const press = () => {
    if (!pending) onPress();
  };
  return (
    <button
      type="button"
      className="bg-transparent border-0 p-0 underline-offset-2 hover:underline"
      style={{ ...PIXEL_FONT, color: '#2F1AFF', minWidth: 0, minHeight: 0, boxShadow: 'none', opacity: pending ? 0.5 : 1, cursor: pending ? 'default' : 'pointer' }}
      aria-keyshortcuts={`Alt+${letter}`}
      aria-busy={pending || undefined}
      onClick={press}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.altKey && e.key.toLowerCase() === letter.toLowerCase()) {
          e.preventDefault();
          press();
        }
      }}
    >
      {pending ? `${label}...` : label} <span className="text-gray-500">(Alt+{letter})</span>
    </button>
  );
}

export interface CallInviteCardProps {
  callId: string;
  callType: CallType;
  caller: { displayName?: string; username?: string } | undefined;
  conversationId: string;
  initiatorId: string;
  callStatus?: string;
}

/** The live call card of a ringing or running call. */
export function CallInviteCard({ callId, callType, caller, initiatorId, callStatus = 'ringing' }: CallInviteCardProps) {
  const { data: currentUser } = useCurrentUser();
  const incoming = !!currentUser && currentUser.id !== initiatorId;
  const { handleAnswer, handleDecline, isAnswering, isDeclining } = useIncomingCall(callId, callType, initiatorId);
  // Until the answer is in, the window listens on the call's channel, so the answered call starts at once.
  useJoinWhileRinging(callId, incoming && (callStatus === 'ringing' || isAnswering));
  const cancel = useEndCall();
  const { endActive, isEnding } = useEndActiveCall();
  const word = callType === 'voice' ? 'Voice' : 'Video';

  if (callStatus === 'active') {
    return (
      <div data-testid="call-card" data-status="active">
        <CallRule />
        <div className="italic text-blue-600">{word} call in progress...</div>
        <CardControl label="End Call" letter="Q" pending={isEnding} onPress={() => void endActive(callId)} />
      </div>
    );
  }
  return (
    <div data-testid="call-card" data-status={callStatus}>
      <div style={PIXEL_FONT}>{callCardLine(incoming, callType, caller?.displayName || caller?.username || '')}</div>
      {callStatus === 'ringing' && (
        <div className="flex gap-3 mt-1">
          {incoming ? (
            <>
              <CardControl label="Accept" letter="W" pending={isAnswering} onPress={() => void handleAnswer()} />
              <CardControl label="Decline" letter="Q" pending={isDeclining} onPress={handleDecline} />
            </>
          ) : (
            <CardControl
              label="Cancel"
              letter="Q"
              pending={cancel.isPending}
              onPress={() => {
                if (callStatus === 'ringing') cancel.mutate(callId);
              }}
            />
          )}
        </div>
      )}
    </div>
  );
}
