import { useEffect, useRef, useState } from 'react';
import { useWinkStore, type WinkEntry } from '@/features/winks/wink-store';

/** How long a wink shows, counted from the moment its picture has loaded. */
export const WINK_SHOW_MS = 5000;

function WinkPicture({ wink, onDone }: { wink: WinkEntry; onDone: () => void }) {
  const [loaded, setLoaded] = useState(false);
  const done = useRef(onDone);
  done.current = onDone;
  useEffect(() => {
    if (!loaded) return undefined;
    const timer = setTimeout(() => done.current(), WINK_SHOW_MS);
    return () => clearTimeout(timer);
  }, [loaded]);
  return (
    <div className="absolute inset-0 flex items-center justify-center animate-fade-in">
      <img
        src={wink.url}
        alt={`${wink.type} wink`}
        data-testid="wink-picture"
        data-loaded={loaded ? 'true' : 'false'}
        onLoad={() => setLoaded(true)}
        onError={() => done.current()}
        draggable={false}
        style={{
          maxWidth: '80%',
          maxHeight: '80%',
          objectFit: 'contain',
          opacity: loaded ? 1 : 0,
          transition: 'opacity 0.2s ease-in-out',
          filter: 'drop-shadow(0 10px 24px rgba(0, 0, 0, 0.6))',
        }}
      />
    </div>
  );
}

/** Plays the window's winks one after another over its content; draws nothing while none plays. */
export function WinkOverlay() {
  const currentWink = useWinkStore((s) => s.currentWink);
  const removeCurrentWink = useWinkStore((s) => s.removeCurrentWink);
  // Every change of the current wink is a new showing, also for the same entry or address.
  const serial = useRef(0);
  const last = useRef<WinkEntry | null>(null);
  if (currentWink !== last.current) {
    last.current = currentWink;
    serial.current += 1;
  }
  if (!currentWink) return null;
  return (
    <div
      className="absolute inset-0 pointer-events-none"
      style={{ zIndex: 100, backgroundColor: 'rgba(0, 0, 0, 0.2)' }}
      data-testid="wink-overlay"
    >
      <WinkPicture key={serial.current} wink={currentWink} onDone={removeCurrentWink} />
    </div>
  );
}
