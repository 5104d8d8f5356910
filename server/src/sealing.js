// Secrets the server keeps in its database are sealed with AES-256-GCM under keys kept beside it (mode 0600),
// so that a copy of the database alone gives none of them away. Each sealed text is bound to the row it
// belongs to (its associated data): moved to another row, it fails to open.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

// The 32-byte key in `<dataDir>/<fileName>`, made on first use.
export function loadSealingKey(dataDir, fileName, { log, tag, what }) {
  const file = path.join(dataDir, fileName);
  try {
    const key = Buffer.from(fs.readFileSync(file, 'utf8').trim(), 'base64url');
    if (key.length === 32) return key;
    throw new Error(`${file} does not hold a 32-byte key`);
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
  }
  const key = crypto.randomBytes(32);
  fs.writeFileSync(file, key.toString('base64url') + '\n', { mode: 0o600, flag: 'wx' });
  log.info(tag, `${what} key written to ${file}`);
  return key;
}

export function sealText(key, owner, text) {
  const iv = crypto.randomBytes(12);
  const c = crypto.createCipheriv('aes-256-gcm', key, iv);
  c.setAAD(Buffer.from(String(owner)));
  const body = Buffer.concat([c.update(text, 'utf8'), c.final()]);
  return [iv, c.getAuthTag(), body].map((b) => b.toString('base64url')).join('.');
}

// Throws when the text was not sealed under this key for this owner.
export function openText(key, owner, sealed) {
  const [iv, tag, body] = String(sealed).split('.').map((p) => Buffer.from(p, 'base64url'));
  const d = crypto.createDecipheriv('aes-256-gcm', key, iv);
  d.setAAD(Buffer.from(String(owner)));
  d.setAuthTag(tag);
  return Buffer.concat([d.update(body), d.final()]).toString('utf8');
}
