import type { Session } from '@supabase/supabase-js';
import { backendClient } from '@/lib/backend-client';

// Every request, channel join and the page's start read the session from the hosted client. Each such
// read takes the client's lock and reads the session file through the host, one after the other, so a
// window that starts with five requests would wait for five reads in a row. Reads asked for while one is
// under way therefore share its answer: they would have queued right behind it and read the same file.
//
// A read that began before this page starts to install or end a session must not answer anybody who
// asks after that: `forgetSessionRead` is called right before such a change, and the next reader then
// queues behind the change in the client (and so gets the new session).

//
// A session read is used again, without a read, while its access token has more than `KEEP_MARGIN_MS` to
// live and this page has not begun to change its session: a message sent then leaves at once, not after a
// round trip through the client's lock and the host's store. Near its end the token is read again (by then
// the client has refreshed it; a refresh leaves the token it replaces valid until its own end).

/** A session is read again once its access token has less than this to live. */
export const KEEP_MARGIN_MS = 120_000;

let shared: Promise<Session | null> | null = null;
let known: { session: Session; until: number } | null = null;
/** The session read lately while it is still used again without a read (see above); undefined otherwise. */
export function keptSession(): Session | undefined {
  return known && Date.now() < known.until ? known.session : undefined;
}

/** The client's current session (null without one), waiting for a session change in progress. */
export function readSession(): Promise<Session | null> {
  const session = keptSession();
  if (session) return Promise.resolve(session);
  if (shared) return shared;
  const read = backendClient.auth.getSession().then(({ data }) => data.session ?? null);
  shared = read;
  const done = () => {
    if (shared === read) shared = null;
  };
  read.then((session) => {
    // Kept only when nothing began to change the session while it was read.
    if (shared === read && session && typeof session.expires_at === 'number') {
      known = { session, until: session.expires_at * 1000 - KEEP_MARGIN_MS };
    }
    done();
  }, done);
  return read;
}

/** Called right before this page installs, refreshes or ends its session. */
export function forgetSessionRead(): void {
  shared = null;
  known = null;
}
