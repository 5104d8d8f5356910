// HTTP of the ad service, beside the game's socket:
//   POST /ads/fill      {"placement", "playerId", "test"?} -> an ad, or {"fill": false}
//   POST /ads/started   {"token"}                          -> {"ok": true}
//   POST /ads/finished  {"token"}                          -> {"ok": true}, 409 when not watched to the end
//   GET  /ads/creatives/<name>                              the creative (GIF or WebP) or its sound (WAV)

const maxBodyBytes = 1024;

function send(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff' });
  res.end(text);
}

function readJson(req) {
  return new Promise((resolve) => {
    const parts = [];
    let size = 0;
    let over = false;
    req.on('data', (c) => {
      size += c.length;
      if (size > maxBodyBytes) over = true;
      else parts.push(c);
    });
    req.on('end', () => {
      if (over) return resolve(undefined);
      try {
        const v = JSON.parse(Buffer.concat(parts).toString('utf8'));
        resolve(v !== null && typeof v === 'object' && !Array.isArray(v) ? v : undefined);
      } catch {
        resolve(undefined);
      }
    });
    req.on('error', () => resolve(undefined));
  });
}

export function createAdRoutes(ads, log) {
  return async function route(req, res, segments) {
    const [, action, name] = segments;
    if (action === 'creatives' && segments.length === 3) {
      if (req.method !== 'GET' && req.method !== 'HEAD') return send(res, 405, { error: 'use GET' });
      const bytes = ads.creative(name);
      if (!bytes) return send(res, 404, { error: 'no such creative' });
      const type = name.endsWith('.wav') ? 'audio/wav' : name.endsWith('.webp') ? 'image/webp' : 'image/gif';
      res.writeHead(200, { 'Content-Type': type, 'Content-Length': bytes.length, 'X-Content-Type-Options': 'nosniff' });
      return res.end(req.method === 'HEAD' ? undefined : bytes);
    }
    if (segments.length !== 2 || !['fill', 'started', 'finished'].includes(action)) return send(res, 404, { error: 'not found' });
    if (req.method !== 'POST') return send(res, 405, { error: 'use POST' });
    const body = await readJson(req);
    if (!body) return send(res, 400, { error: 'body must be a JSON object under 1 KiB' });
    if (action === 'fill') {
      const ad = ads.fill(body);
      if (!ad) return send(res, 400, { error: 'body needs "placement" (a configured one) and "playerId"' });
      return send(res, 200, ad);
    }
    if (action === 'started') {
      return ads.started(body.token) ? send(res, 200, { ok: true }) : send(res, 404, { error: 'unknown ad token' });
    }
    const refusal = ads.finished(body.token);
    if (refusal) {
      // The token is a bearer of the reward, so it is not logged.
      log.warn('ads', `finish refused: ${refusal}`);
      return send(res, refusal === 'unknown ad token' ? 404 : 409, { error: refusal });
    }
    return send(res, 200, { ok: true });
  };
}
