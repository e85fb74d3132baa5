import { useMemo } from 'react';
import { getEmoticonRuns } from '@/features/emoticons/emoticon-catalog';

// 1.25rem square (13.75 px at the pages' 11 px root), centred on the line, 0.125rem on each side.
const EMOTICON_STYLE = {
  display: 'inline-block',
  width: '1.25rem',
  height: '1.25rem',
  verticalAlign: 'middle',
  margin: '0 0.125rem',
} as const;

/** A message text with its emoticon shortcuts drawn as their pictures. */
export function EmoticonText({ text }: { text: string }) {
  const runs = useMemo(() => getEmoticonRuns(text), [text]);
  return (
    <>
      {runs.map((run, i) =>
        run.kind === 'text' ? (
          <span key={i}>{run.text}</span>
        ) : (
          <img
            key={i}
            src={run.emoticon.imageUrl}
            alt={run.emoticon.name}
            title={run.shortcut}
            style={EMOTICON_STYLE}
            draggable={false}
          />
        ),
      )}
    </>
  );
}
