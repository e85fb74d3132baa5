// Out-of-band bytes: the host hands bytes to the page as a one-time address on the
// application's scheme (read with XMLHttpRequest as an ArrayBuffer); the page hands bytes to
// the host as base64 chunks and passes {"$bytes": id} in the call. `invoke` does both itself.

export type ByteSource = Uint8Array | ArrayBuffer | number[];

export function toUint8Array(data: ByteSource): Uint8Array {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return Uint8Array.from(data);
}

