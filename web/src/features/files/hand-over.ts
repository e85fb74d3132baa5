// The file chosen in a conversation window goes to the main window over a channel of the application's
// origin, as a reference to the chosen file on disk: the main window's upload reads it from there, so its
// bytes never cross the host's bridge and never sit in a page's memory. Only the main window takes files from
// the channel, and it answers each one it takes, so that an offer is made only once the main window holds it.
//
// What crosses is a slice of the whole file made in the choosing window: that window may read the file and
// fixes its size and modification time in the slice; the chosen file object itself would have the main
// window ask the engine for the file's details, which a window that did not choose the file is refused (and
// its reads then fail). A file changed on disk after the choice is therefore not read at all.

const CHANNEL_NAME = 'velmor-file-hand-over';
/** How long a conversation window waits for the main window to take a file. */
export const HAND_OVER_WAIT_MS = 15000;
/** A file nobody came back for is dropped after this long (its offer failed in a window that is gone). */
export const UNCLAIMED_MS = 60 * 60 * 1000;
export const HAND_OVER_REFUSED = 'The main window did not take the file';

type HandOverMessage =
  | { kind: 'file'; handle: string; bytes: Blob; name: string }
  | { kind: 'taken'; handle: string }
  | { kind: 'release'; handle: string };

function isMessage(data: unknown): data is HandOverMessage {
  if (data === null || typeof data !== 'object') return false;
  const { kind, handle } = data as { kind?: unknown; handle?: unknown };
  if (typeof handle !== 'string' || handle === '') return false;
  if (kind === 'file') {
    const { bytes, name } = data as { bytes?: unknown; name?: unknown };
    return bytes instanceof Blob && typeof name === 'string';
  }
  return kind === 'taken' || kind === 'release';
}

/** Hands the file to the main window; resolves with the handle that names it there. */
export function handOverFile(file: File): Promise<string> {
  const handle = crypto.randomUUID();
  const channel = new BroadcastChannel(CHANNEL_NAME);
  return new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => {
      channel.close();
      reject(new Error(HAND_OVER_REFUSED));
    }, HAND_OVER_WAIT_MS);
    channel.onmessage = (event: MessageEvent<unknown>) => {
      const message = event.data;
      if (!isMessage(message) || message.kind !== 'taken' || message.handle !== handle) return;
      clearTimeout(timer);
      channel.close();
      resolve(handle);
    };
    const bytes = file.slice(0, file.size, file.type);
    channel.postMessage({ kind: 'file', handle, bytes, name: file.name } satisfies HandOverMessage);
  });
}

/** Lets the main window drop a handed-over file whose offer was not made. */
export function releaseHandedOver(handle: string): void {
  const channel = new BroadcastChannel(CHANNEL_NAME);
  channel.postMessage({ kind: 'release', handle } satisfies HandOverMessage);
  channel.close();
}

// The main window's files by handle, until their offer claims them.
const held = new Map<string, { file: File; at: number }>();

/** The main window takes the files handed over to it until the returned function is called. */
export function receiveHandedOverFiles(): () => void {
  const channel = new BroadcastChannel(CHANNEL_NAME);
  channel.onmessage = (event: MessageEvent<unknown>) => {
    const message = event.data;
    if (!isMessage(message)) return;
    if (message.kind === 'release') {
      held.delete(message.handle);
    } else if (message.kind === 'file') {
      const now = Date.now();
      for (const [handle, entry] of held) if (now - entry.at > UNCLAIMED_MS) held.delete(handle);
      held.set(message.handle, { file: new File([message.bytes], message.name, { type: message.bytes.type }), at: now });
      channel.postMessage({ kind: 'taken', handle: message.handle } satisfies HandOverMessage);
    }
  };
  return () => {
    channel.close();
    held.clear();
  };
}

/** The handed-over file of `handle`, which leaves the hand-over; undefined when it is not here. */
export function claimHandedOver(handle: string): File | undefined {
  const entry = held.get(handle);
  held.delete(handle);
  return entry?.file;
}
