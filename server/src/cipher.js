// The optional message wrapper shared with the client: AES-CBC with PKCS#7
// padding, key and IV taken as ASCII text, cipher text as standard Base64.
import crypto from 'node:crypto';

const algorithms = { 16: 'aes-128-cbc', 24: 'aes-192-cbc', 32: 'aes-256-cbc' };

export function createCipher(keyText, ivText) {
  const key = Buffer.from(keyText, 'latin1');
  const iv = Buffer.from(ivText, 'latin1');
  const algorithm = algorithms[key.length];
  if (!algorithm || iv.length !== 16) throw new Error('Key must be 16, 24 or 32 bytes and the IV 16');

  return {
    encrypt(plainText) {
      if (typeof plainText !== 'string' || plainText.length === 0) throw new Error('plainText is empty');
      const c = crypto.createCipheriv(algorithm, key, iv);
      return Buffer.concat([c.update(plainText, 'utf8'), c.final()]).toString('base64');
    },
    // Throws on anything that is not valid Base64 of a whole, well padded message.
    decrypt(cipherText) {
      if (typeof cipherText !== 'string' || cipherText.length === 0) throw new Error('cipherText is empty');
      if (!/^[A-Za-z0-9+/]+={0,2}$/.test(cipherText) || cipherText.length % 4 !== 0) {
        throw new Error('cipherText is not Base64');
      }
      const data = Buffer.from(cipherText, 'base64');
      if (data.length === 0 || data.length % 16 !== 0) throw new Error('cipherText is not whole blocks');
      const d = crypto.createDecipheriv(algorithm, key, iv);
      let text = Buffer.concat([d.update(data), d.final()]).toString('utf8');
      if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
      return text;
    },
  };
}
