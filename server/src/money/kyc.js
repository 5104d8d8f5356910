// Payout details are sealed with AES-256-GCM before they are stored, under a key kept beside the database
// (mode 0600), so a copy of the database alone does not give away anyone's bank account.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export const kycFields = ['hoderName', 'bankName', 'bankAcNum', 'ifsc', 'paytmNumber'];
export const emptyKyc = () => Object.fromEntries(kycFields.map((k) => [k, '']));

export function loadKycKey(dataDir, log) {
  const file = path.join(dataDir, 'kyc-key');
  try {
    const key = Buffer.from(fs.readFileSync(file, 'utf8').trim(), 'base64url');
    if (key.length === 32) return key;
    throw new Error(`${file} does not hold a 32-byte key`);
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
  }
  const key = crypto.randomBytes(32);
  fs.writeFileSync(file, key.toString('base64url') + '\n', { mode: 0o600, flag: 'wx' });
  log.info('wallet', `KYC key written to ${file}`);
  return key;
}

// The player's row id is bound in as associated data: a sealed record copied to another player's row fails to open.
export function seal(key, userId, details) {
  const iv = crypto.randomBytes(12);
  const c = crypto.createCipheriv('aes-256-gcm', key, iv);
  c.setAAD(Buffer.from(String(userId)));
  const body = Buffer.concat([c.update(JSON.stringify(details), 'utf8'), c.final()]);
  return [iv, c.getAuthTag(), body].map((b) => b.toString('base64url')).join('.');
}

export function unseal(key, userId, sealed) {
  const [iv, tag, body] = sealed.split('.').map((p) => Buffer.from(p, 'base64url'));
  const d = crypto.createDecipheriv('aes-256-gcm', key, iv);
  d.setAAD(Buffer.from(String(userId)));
  d.setAuthTag(tag);
  return JSON.parse(Buffer.concat([d.update(body), d.final()]).toString('utf8'));
}
