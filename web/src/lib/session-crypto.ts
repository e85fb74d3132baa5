// Protection at rest for the values of the hosted-session file.
//
// Values are sealed with AES-256-GCM. The key is generated in the page, marked non-extractable and kept in
// the web view's own IndexedDB (inside the user's data directory, never in the session file), so a copy of
// the session file alone reveals nothing. The storage key is bound as additional data, so a sealed value
// cannot be moved to another key unnoticed.

const PREFIX = 'velmor-sealed:v1:';
const DB_NAME = 'velmor-session-keys';
const DB_STORE = 'keys';
const KEY_ID = 'session-file';
const IV_BYTES = 12;

let keyPromise: Promise<CryptoKey> | null = null;
let keyLoader: () => Promise<CryptoKey> = () => loadOrCreateKey();
// The last value sealed or opened under each name, with its key: the session is read before every request,
// and mostly it is the same text as the time before.
const lastValues = new Map<string, { key: CryptoKey; stored: string; plain: string }>();

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('IndexedDB is not available'));
      return;
    }
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(DB_STORE)) request.result.createObjectStore(DB_STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('Failed to open the key database'));
  });
}

// Keeps the first key ever stored: several windows may generate one at the same moment, and the
// read-then-write inside one read-write transaction lets exactly one of them win.
function keepFirstKey(db: IDBDatabase, candidate: CryptoKey): Promise<CryptoKey> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(DB_STORE, 'readwrite');
    const store = tx.objectStore(DB_STORE);
    let chosen: CryptoKey = candidate;
    const read = store.get(KEY_ID);
    read.onsuccess = () => {
      const existing = read.result as CryptoKey | undefined;
      if (existing) chosen = existing;
      else store.put(candidate, KEY_ID);
    };
    tx.oncomplete = () => resolve(chosen);
    tx.onerror = () => reject(tx.error ?? new Error('Failed to store the session key'));
    tx.onabort = () => reject(tx.error ?? new Error('Storing the session key was aborted'));
  });
}

function readKey(db: IDBDatabase): Promise<CryptoKey | undefined> {
  return new Promise((resolve, reject) => {
    const request = db.transaction(DB_STORE, 'readonly').objectStore(DB_STORE).get(KEY_ID);
    request.onsuccess = () => resolve(request.result as CryptoKey | undefined);
    request.onerror = () => reject(request.error ?? new Error('Failed to read the session key'));
  });
}

async function loadOrCreateKey(): Promise<CryptoKey> {
  if (!globalThis.crypto?.subtle) throw new Error('WebCrypto is not available');
  const db = await openDatabase();
  try {
    const existing = await readKey(db);
    if (existing) return existing;
    const candidate = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, [
      'encrypt',
      'decrypt',
    ]);
    return await keepFirstKey(db, candidate);
  } finally {
    db.close();
  }
}

function getKey(): Promise<CryptoKey> {
  if (!keyPromise) {
    keyPromise = keyLoader().catch((error: unknown) => {
      keyPromise = null; // try again at the next use
      throw error;
    });
  }
  return keyPromise;
}

/** Starts loading the key (read from its database, or made there) ahead of its first use. */
export function prepareSessionKey(): void {
  getKey().catch(() => undefined); // the next use tries again and reports
}

function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

/** True when the stored text is a sealed value (as opposed to one written before protection existed). */
export function isSealed(stored: string): boolean {
  return stored.startsWith(PREFIX);
}

/** Seals `value` stored under `name`. */
export async function sealValue(name: string, value: string): Promise<string> {
  const key = await getKey();
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = await crypto.subtle.encrypt(
    { name: 'AES-GCM', iv, additionalData: new TextEncoder().encode(name) },
    key,
    new TextEncoder().encode(value),
  );
  const out = new Uint8Array(IV_BYTES + sealed.byteLength);
  out.set(iv, 0);
  out.set(new Uint8Array(sealed), IV_BYTES);
  const stored = PREFIX + toBase64(out);
  lastValues.set(name, { key, stored, plain: value });
  return stored;
}

/** Opens a sealed value stored under `name`; rejects when it was altered or sealed under another key. */
export async function openValue(name: string, stored: string): Promise<string> {
  if (!isSealed(stored)) throw new Error('Value is not sealed');
  const bytes = fromBase64(stored.slice(PREFIX.length));
  if (bytes.length <= IV_BYTES) throw new Error('Sealed value is truncated');
  const key = await getKey();
  const last = lastValues.get(name);
  if (last && last.key === key && last.stored === stored) return last.plain;
  const plain = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: bytes.subarray(0, IV_BYTES), additionalData: new TextEncoder().encode(name) },
    key,
    bytes.subarray(IV_BYTES),
  );
  const text = new TextDecoder().decode(plain);
  lastValues.set(name, { key, stored, plain: text });
  return text;
}

/** Replaces where the key comes from (tests, where no IndexedDB exists); null restores the default. */
export function setSessionKeyLoader(loader: (() => Promise<CryptoKey>) | null): void {
  keyLoader = loader ?? (() => loadOrCreateKey());
  keyPromise = null;
  lastValues.clear();
}
