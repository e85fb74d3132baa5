// The bytes of an offered file go from the conversation window to the main window out of band: the sending
// window uploads them to the host in chunks and hands them over to "main" under a handle; the main window
// reads them back through the application's scheme. Only the window they are meant for can read them.
import { invoke } from '@/lib/host/core';

const CHUNK_BYTES = 4 * 1024 * 1024;
export const MAIN_WINDOW_LABEL = 'main';

function base64Of(chunk: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('Failed to read file'));
    reader.readAsDataURL(chunk);
  });
}

/** Hands the file's bytes to the window `target`; resolves with the handle that names them. */
export async function handOverBytes(file: Blob, target: string = MAIN_WINDOW_LABEL): Promise<string> {
  let id = '';
  try {
    const chunk = (offset: number) => base64Of(file.slice(offset, Math.min(file.size, offset + CHUNK_BYTES)));
    // The next chunk is read while the host takes the one before.
    let next = chunk(0);
    for (let offset = 0; offset < file.size; offset += CHUNK_BYTES) {
      const data = await next;
      if (offset + CHUNK_BYTES < file.size) {
        next = chunk(offset + CHUNK_BYTES);
        next.catch(() => undefined); // awaited in the next round; a failed append ends the loop first
      }
      id = await invoke<string>('plugin:bytes|append', { id, data });
    }
    return await invoke<string>('plugin:bytes|hand_over', { id, target });
  } catch (error) {
    if (id) await invoke('plugin:bytes|discard', { id }).catch(() => undefined);
    throw error;
  }
}

/** Reads handed-over bytes (in the window they were meant for) as a file with its name and type. */
export async function readHandedOver(handle: string, filename: string, mimeType: string): Promise<File> {
  const { address } = await invoke<{ address: string }>('plugin:bytes|read_handed', { handle });
  const blob = await new Promise<Blob>((resolve, reject) => {
    // fetch() of the application's scheme fails in this engine; XMLHttpRequest reads it.
    const xhr = new XMLHttpRequest();
    xhr.open('GET', address, true);
    xhr.responseType = 'blob';
    xhr.onload = () => {
      if ((xhr.status === 200 || xhr.status === 0) && xhr.response) resolve(xhr.response as Blob);
      else reject(new Error(`Failed to read the file's bytes (status ${xhr.status})`));
    };
    xhr.onerror = () => reject(new Error("Failed to read the file's bytes"));
    xhr.send();
  });
  return new File([blob], filename, { type: mimeType });
}

/** Lets the host drop handed-over bytes. */
export function releaseHandedOver(handle: string): Promise<void> {
  return invoke<void>('plugin:bytes|release_handed', { handle }).catch((error: unknown) => {
    console.error('Failed to release file bytes:', error);
  });
}
