import { invoke } from './core';

export interface StoreOptions {
  // true: save shortly after every change (the default); false: only on save() and at exit;
  // a number: the debounce in milliseconds.
  autoSave?: boolean | number;
  defaults?: Record<string, unknown>;
}

// A JSON file of keys and values in the application data folder, shared by every window.
export class Store {
  readonly path: string;
  private readonly rid: number;

  constructor(path: string, rid: number) {
    this.path = path;
    this.rid = rid;
  }

  private op<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:store|${name}`, { rid: this.rid, ...args });
  }

  async get<T>(key: string): Promise<T | undefined> {
    const r = await this.op<{ exists: boolean; value: T }>('get', { key });
    return r.exists ? r.value : undefined;
  }
  set(key: string, value: unknown): Promise<void> { return this.op('set', { key, value: value === undefined ? null : value }); }
  has(key: string): Promise<boolean> { return this.op('has', { key }); }
  delete(key: string): Promise<boolean> { return this.op('delete', { key }); }
  clear(): Promise<void> { return this.op('clear'); }
  reset(): Promise<void> { return this.op('reset'); }
  keys(): Promise<string[]> { return this.op('keys'); }
  values<T = unknown>(): Promise<T[]> { return this.op('values'); }
  entries<T = unknown>(): Promise<[string, T][]> { return this.op('entries'); }
  length(): Promise<number> { return this.op('length'); }
  reload(): Promise<void> { return this.op('reload'); }
  save(): Promise<void> { return this.op('save'); }
}

export async function load(path: string, options?: StoreOptions): Promise<Store> {
  const rid = await invoke<number>('plugin:store|load', { path, options: options ?? {} });
  return new Store(path, rid);
}

export async function getStore(path: string): Promise<Store | null> {
  const rid = await invoke<number | null>('plugin:store|get_store', { path });
  return rid === null ? null : new Store(path, rid);
}
