import type { AuthChangeEvent, Session } from '@supabase/supabase-js';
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
//
// The session the client itself announces counts as read: it recovers the stored session as the page starts
// (SIGNED_IN), installs one (SIGNED_IN) and refreshes it (TOKEN_REFRESHED), each inside its lock. So a new
// window's first requests wait for the client's start, not for a read of their own after it. After this page
// began to change its session, announcements count again only once the change has told its outcome
// (SIGNED_IN or SIGNED_OUT). INITIAL_SESSION, told to each new listener from a read of its own that may
// predate such a change, never counts.

/** A session is read again once its access token has less than this to live. */
export const KEEP_MARGIN_MS = 120_000;

let shared: Promise<Session | null> | null = null;
let known: { session: Session; until: number } | null = null;
/** This page has begun to change its session and the client has not told the outcome yet. */
let changing = false;

function keep(session: Session | null): void {
  known =
    session?.access_token && typeof session.expires_at === 'number'
      ? { session, until: session.expires_at * 1000 - KEEP_MARGIN_MS }
      : null;
}

/** The session read lately while it is still used again without a read (see above); undefined otherwise. */
export function keptSession(): Session | undefined {
  return known && Date.now() < known.until ? known.session : undefined;
}

// The client's start (the recovery of the stored session), which announces the session it found.
async function readAfterStart(): Promise<Session | null> {
  await backendClient.auth.initialize();
  const announced = keptSession();
  if (announced) return announced;
  const { data } = await backendClient.auth.getSession();
  return data.session ?? null;
}

/** The client's current session (null without one), waiting for a session change in progress. */
export function readSession(): Promise<Session | null> {
  const session = keptSession();
  if (session) return Promise.resolve(session);
  if (shared) return shared;
  const read = readAfterStart();
  shared = read;
  const done = () => {
    if (shared === read) shared = null;
  };
  read.then((session) => {
    // Kept only when nothing began to change the session while it was read.
    if (shared === read && session) keep(session);
    done();
  }, done);
  return read;
}

/** Called right before this page installs, refreshes or ends its session. */
export function forgetSessionRead(): void {
  shared = null;
  known = null;
  changing = true;
}

/** What the client announces of its session (see above). */
export function sessionAnnounced(event: AuthChangeEvent, session: Session | null): void {
  if (event === 'SIGNED_OUT') {
    changing = false;
    shared = null;
    known = null;
    return;
  }
  if (event !== 'SIGNED_IN' && event !== 'TOKEN_REFRESHED') return;
  if (changing && event !== 'SIGNED_IN') return;
  changing = false;
  // A read under way began before this announcement: the ones asked from now on take the announced session.
  shared = null;
  keep(session);
}

let following = false;
/** Follows the client's announcements, once per page, from before the client has recovered its session. */
export function followSessionAnnouncements(): void {
  if (following) return;
  following = true;
  backendClient.auth.onAuthStateChange(sessionAnnounced);
}
if (typeof window !== 'undefined' && import.meta.env.MODE !== 'test') followSessionAnnouncements();
