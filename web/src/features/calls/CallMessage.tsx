import type { CurrentUser } from '@/lib/auth-hooks';
import type { Message, Participant } from '@/features/messages';
import { CallInviteCard, CallRule } from '@/features/calls/CallInviteCard';
import { callLine, showsAsCallCard } from '@/features/calls/call-logic';
import type { CallType } from '@/features/calls/call-store';

export interface CallMessageProps {
  message: Message;
  participants: readonly Participant[];
  /** The window's resolved conversation; undefined while it is not known. */
  conversationId: string | undefined;
  currentUser: CurrentUser | null | undefined;
}

/** Whether a message is a call message (a "system" message with a call id and type). */
export function isCallMessage(message: Message): boolean {
  return message.messageType === 'system' && !!message.metadata?.callId && !!message.metadata?.callType;
}

/** A call message: the live call card while the call rings or runs, else its call line. */
export function CallMessage({ message, participants, conversationId, currentUser }: CallMessageProps) {
  const metadata = message.metadata ?? {};
  const sender =
    message.sender ??
    participants.find((p) => p.id === message.senderId) ??
    (currentUser && currentUser.id === message.senderId ? currentUser : undefined);
  const initiatorId = message.senderId;
  const callId = metadata.callId;
  if (
    showsAsCallCard({ hasSender: !!message.senderId, conversationKnown: !!conversationId, callId, initiatorId, status: metadata.status }) &&
    conversationId
  ) {
    return (
      <CallInviteCard
        callId={callId as string}
        callType={metadata.callType === 'voice' ? 'voice' : 'video'}
        caller={sender}
        conversationId={conversationId}
        initiatorId={initiatorId}
        callStatus={metadata.status as string}
      />
    );
  }
  const line = callLine(metadata, message.content ?? '', !!currentUser && currentUser.id === initiatorId, sender?.displayName);
  return (
    <div data-testid="call-line" data-status={typeof metadata.status === 'string' ? metadata.status : ''}>
      <CallRule />
      <span className={`italic ${line.colorClass}`}>{line.text}</span>
    </div>
  );
}

export type { CallType };
