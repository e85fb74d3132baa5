// Flooding the server as a hostile contact would: many REST requests over kept-alive connections, a
// number of them in flight at once, so that the sending client is never what limits the flood.
import http from 'node:http';

export const FLOOD_PARALLEL = 32;

/**
 * A lean keep-alive JSON client of the API with `token`: `send(path, body, method = 'POST')` resolves with
 * { status, text } (no body is sent when `body` is undefined). At most `parallel` connections are open at
 * once; `send.close()` closes them.
 */
export function poster(apiUrl, token, parallel = FLOOD_PARALLEL) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: parallel });
  const url = new URL(apiUrl);
  const send = (path, body, method = 'POST') =>
    new Promise((resolve, reject) => {
      const payload = body === undefined ? '' : JSON.stringify(body);
      const headers = { Authorization: `Bearer ${token}` };
      if (payload) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(payload) });
      const req = http.request(
        {
          agent,
          host: url.hostname,
          port: url.port,
          method,
          path,
          headers,
        },
        (res) => {
          let text = '';
          res.setEncoding('utf8');
          res.on('data', (d) => (text += d));
          res.on('end', () => resolve({ status: res.statusCode, text }));
        },
      );
      req.on('error', reject);
      req.end(payload || undefined);
    });
  send.close = () => agent.destroy();
  return send;
}

/**
 * Sends `count` requests, `parallel` at a time, `send(i)` making the i-th; resolves with how many got each
 * HTTP status ({ 201: 9990, 429: 10 }) and the seconds it took.
 */
export async function flood(count, send, parallel = FLOOD_PARALLEL) {
  const statuses = {};
  let next = 0;
  const started = performance.now();
  const worker = async () => {
    while (next < count) {
      const i = next++;
      const { status } = await send(i);
      statuses[status] = (statuses[status] ?? 0) + 1;
    }
  };
  await Promise.all(Array.from({ length: Math.min(parallel, count) }, worker));
  return { statuses, seconds: (performance.now() - started) / 1000 };
}
