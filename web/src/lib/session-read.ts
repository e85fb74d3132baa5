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

let shared: Promise<Session | null> | null = null;

/** The client's current session (null without one), waiting for a session change in progress. */
export function readSession(): Promise<Session | null> {
  if (shared) return shared;
  const read = backendClient.auth.getSession().then(({ data }) => data.session ?? null);
  shared = read;
  const done = () => {
    if (shared === read) shared = null;
  };
  read.then(done, done);
  return read;
}

/** Called right before this page installs, refreshes or ends its session. */
export function forgetSessionRead(): void {
  shared = null;
}
