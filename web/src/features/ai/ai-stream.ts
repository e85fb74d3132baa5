// The reply stream of the AI assistant: single-line blocks "data: " + JSON, each ended by a blank line.

export type StreamEvent = Record<string, unknown>;

const DATA_PREFIX = 'data: ';
const BLOCK_END = '\n\n';

/** The event of one block, or null for a block that is not "data: " + a JSON object. */
export function parseStreamBlock(block: string): StreamEvent | null {
  if (!block.startsWith(DATA_PREFIX)) return null;
  try {
    const value: unknown = JSON.parse(block.slice(DATA_PREFIX.length));
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as StreamEvent) : null;
  } catch {
    return null;
  }
}

/**
 * Cuts decoded text into blocks as it arrives. `push` returns the events of the blocks completed so far;
 * `finish` returns the event of what is left when the body ends (a last block that lacks its blank line but is
 * whole), or nothing.
 */
export class StreamBlockReader {
  private buffer = '';

  push(text: string): StreamEvent[] {
    this.buffer += text;
    const pieces = this.buffer.split(BLOCK_END);
    this.buffer = pieces.pop() ?? '';
    return pieces.map(parseStreamBlock).filter((event): event is StreamEvent => event !== null);
  }

  finish(): StreamEvent[] {
    const rest = this.buffer.replace(/\n+$/, '');
    this.buffer = '';
    const event = rest === '' ? null : parseStreamBlock(rest);
    return event ? [event] : [];
  }
}
