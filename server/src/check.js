// Field checks for request payloads. A rule names the JSON type, the allowed
// length and, for texts, a pattern; the first failing field gives the text of
// the error reply. Keys the rules do not name are ignored.
import { RequestError } from './envelope.js';

const controlChars = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/;

export const patterns = {
  // Device identifiers and Facebook ids: what a client may claim as a player id.
  playerId: /^(?=.*[A-Za-z0-9])[A-Za-z0-9_.:-]{1,128}$/,
  userName: /^[A-Za-z0-9_.-]{3,20}$/,
  mobile: /^[0-9]{10}$/,
  version: /^[0-9A-Za-z._-]{0,40}$/,
  // The client's own e-mail rule, so both sides agree on what an address is.
  email: /^(([\w-]+\.)+[\w-]+|([a-zA-Z]{1}|[\w-]{2,}))@((([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])\.([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])\.([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])\.([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])){1}|([a-zA-Z]+[\w-]+\.)+[a-zA-Z]{2,4})$/,
};

// rule: { type: 'string' | 'bool', optional, min, max, pattern, plain (no control characters), label }
export function checkFields(en, data, rules) {
  const out = {};
  for (const [key, rule] of Object.entries(rules)) {
    const value = data[key];
    const label = rule.label ?? key;
    if (value === undefined || value === null) {
      if (rule.optional) {
        out[key] = rule.default;
        continue;
      }
      throw new RequestError(`Invalid request: "${key}" is missing.`, en);
    }
    if (rule.type === 'bool') {
      if (typeof value !== 'boolean') throw new RequestError(`Invalid request: "${key}" must be true or false.`, en);
      out[key] = value;
      continue;
    }
    if (typeof value !== 'string') throw new RequestError(`Invalid request: "${key}" must be text.`, en);
    const length = [...value].length;
    if (length > (rule.max ?? 200)) throw new RequestError(`Invalid request: "${key}" is too long.`, en);
    if (length < (rule.min ?? 0)) {
      throw new RequestError(rule.min === 1 ? `Please enter ${label}!` : `Please enter a longer ${label}.`, en);
    }
    if (rule.plain && controlChars.test(value)) throw new RequestError(`Invalid request: "${key}" has control characters.`, en);
    if (rule.pattern && !rule.pattern.test(value)) {
      throw new RequestError(rule.invalid ?? `Please enter a valid ${label}.`, en);
    }
    out[key] = value;
  }
  return out;
}

// "1.10.2" against "1.9": numeric, part by part; missing parts count as 0.
export function compareVersions(a, b) {
  const pa = String(a).split('.').map((x) => parseInt(x, 10) || 0);
  const pb = String(b).split('.').map((x) => parseInt(x, 10) || 0);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}
