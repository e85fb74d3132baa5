import { BRIDGE_UNAVAILABLE, bridge } from './core';

// Out-of-band bytes: the host hands bytes to the page as a one-time address on the
// application's scheme (read with XMLHttpRequest as an ArrayBuffer); the page hands bytes to
// the host as base64 chunks and passes {"$bytes": id} in the call. `invoke` does both itself;
// these helpers are for callers that want to manage uploads on their own.

export type ByteSource = Uint8Array | ArrayBuffer | number[];

export function toUint8Array(data: ByteSource): Uint8Array {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return Uint8Array.from(data);
}

export function uploadBytes(data: ByteSource): Promise<{ $bytes: string }> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  return b.bytes.upload(toUint8Array(data)).then((id) => ({ $bytes: id }));
}

export function readBlob(address: string): Promise<Uint8Array> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  return b.bytes.read(address);
}
