// A lean HTTP/1.1 client for the server benchmarks: one kept-alive raw socket, one request at a time,
// Content-Length bodies only (every JSON route of the server answers so). Node's `fetch` costs the client
// more than the server costs a request (about 2.0 ms per POST -> event against 0.8 ms over a raw socket),
// and a benchmark must measure the server.
import net from 'node:net';

export class LeanHttp {
  constructor(base) {
    const u = new URL(base);
    this.host = u.hostname;
    this.port = Number(u.port);
    this.socket = null;
    this.buffer = Buffer.alloc(0);
    this.pending = null;
  }

  connect() {
    if (this.socket) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const s = net.connect({ host: this.host, port: this.port, noDelay: true }, () => resolve());
      s.once('error', reject);
      s.on('data', (d) => this.#onData(d));
      s.on('close', () => {
        this.socket = null;
        const p = this.pending;
        this.pending = null;
        if (p) p.reject(new Error('connection closed'));
      });
      this.socket = s;
    });
  }

  close() {
    this.socket?.destroy();
    this.socket = null;
  }

  // Resolves with {status, body} (body parsed as JSON when it is JSON).
  async request(method, path, body, token) {
    await this.connect();
    if (this.pending) throw new Error('one request at a time');
    const payload = body === undefined || body === null ? '' : JSON.stringify(body);
    let head = `${method} ${path} HTTP/1.1\r\nHost: ${this.host}:${this.port}\r\n`;
    if (token) head += `Authorization: Bearer ${token}\r\n`;
    if (payload) head += `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(payload)}\r\n`;
    else if (method !== 'GET') head += 'Content-Length: 0\r\n';
    const done = new Promise((resolve, reject) => { this.pending = { resolve, reject }; });
    this.socket.write(head + '\r\n' + payload);
    return done;
  }

  // The `data` of a success envelope; throws on an error envelope.
  async call(method, path, body, token) {
    const { status, body: json } = await this.request(method, path, body, token);
    if (!json?.success) throw new Error(`${method} ${path}: ${status} ${json?.error ?? ''}`);
    return json.data;
  }

  #onData(chunk) {
    this.buffer = this.buffer.length ? Buffer.concat([this.buffer, chunk]) : chunk;
    for (;;) {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0 || !this.pending) return;
      const head = this.buffer.subarray(0, end).toString('latin1');
      const m = /\r\ncontent-length:\s*(\d+)/i.exec(head);
      if (!m) {
        const p = this.pending;
        this.pending = null;
        p.reject(new Error(`reply without Content-Length: ${head.split('\r\n')[0]}`));
        this.close();
        return;
      }
      const length = Number(m[1]);
      if (this.buffer.length < end + 4 + length) return;
      const text = this.buffer.subarray(end + 4, end + 4 + length).toString('utf8');
      this.buffer = this.buffer.subarray(end + 4 + length);
      const status = Number(head.slice(9, 12));
      let parsed = text;
      try { parsed = JSON.parse(text); } catch {}
      const p = this.pending;
      this.pending = null;
      p.resolve({ status, body: parsed });
    }
  }
}
