import type { TypingUser } from '@/features/messages/typing-service';

/** The text of the typing line for these names; empty when nobody types. */
export function typingText(names: readonly string[]): string {
  if (names.length === 0) return '';
  if (names.length === 1) return `${names[0]} is typing...`;
  if (names.length === 2) return `${names[0]} and ${names[1]} are typing...`;
  return 'Multiple people are typing...';
}

/** The names of the typing users: the participant's username, else display name, else "Unknown". */
export function typingNames(
  typingUsers: readonly TypingUser[],
  participants: ReadonlyArray<{ id: string; username?: string; displayName?: string }>,
): string[] {
  return typingUsers.map((user) => {
    const participant = participants.find((p) => p.id === user.userId);
    return participant?.username || participant?.displayName || 'Unknown';
  });
}

const DOT_DELAYS = ['0s', '0.2s', '0.4s'];

export function TypingIndicator({ names }: { names: readonly string[] }) {
  if (names.length === 0) return null;
  return (
    <div className="flex items-center" data-testid="typing-indicator">
      <div className="flex items-center mr-1" style={{ gap: '0.25rem' }} aria-hidden="true">
        {DOT_DELAYS.map((delay) => (
          <span
            key={delay}
            className="animate-typing-pulse rounded-full bg-gray-400"
            style={{ width: '0.25rem', height: '0.25rem', animationDelay: delay, display: 'inline-block' }}
          />
        ))}
      </div>
      <span className="italic text-gray-500" style={{ fontSize: 10 }}>
        {typingText(names)}
      </span>
    </div>
  );
}
