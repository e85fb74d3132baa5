import type { AiMessage } from '@/features/ai/ai-api';

const BLUE = '#31497C';

/** Only web addresses become links; anything else a model cites is shown as text. */
export function isWebAddress(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

export function AiMessageBubble({ message }: { message: Pick<AiMessage, 'role' | 'content' | 'metadata'> }) {
  const mine = message.role === 'user';
  const sources = Array.isArray(message.metadata?.sources) ? message.metadata.sources : [];
  return (
    <div className={`flex ${mine ? 'justify-end' : 'justify-start'}`}>
      <div
        data-role={mine ? 'user' : 'assistant'}
        className="px-2 py-1 rounded-md select-text"
        style={{
          maxWidth: '80%',
          whiteSpace: 'pre-wrap',
          overflowWrap: 'anywhere',
          ...(mine
            ? { background: BLUE, color: '#fff' }
            : { background: '#E6ECF9', color: BLUE, border: `1px solid ${BLUE}` }),
        }}
      >
        {message.content}
        {sources.length > 0 && (
          <div className="mt-1 pt-1" style={{ borderTop: `1px solid ${mine ? '#fff' : BLUE}`, whiteSpace: 'normal' }}>
            <div className="font-bold">Sources:</div>
            {sources.map((source, index) =>
              isWebAddress(source?.url) ? (
                <div key={index}>
                  <a href={source.url} target="_blank" rel="noopener noreferrer" className="underline">
                    {source.title || source.url}
                  </a>
                </div>
              ) : (
                <div key={index}>{source?.title || String(source?.url ?? '')}</div>
              ),
            )}
          </div>
        )}
      </div>
    </div>
  );
}
