// Compiles the protocol's table (protocol.js) once. A request is checked by one compiled ajv function;
// only when it fails are its fields gone through one by one, in the table's order, for the text of the
// first failing check.
import Ajv from 'ajv';
import { RequestError } from './envelope.js';
import { requests } from './protocol.js';

// A field's checks run in order, the type first, so the later ones need not repeat it.
const ajv = new Ajv({ allErrors: false, strict: true, strictTypes: false });

function compileEntry(entry) {
  if (entry.anything) return { anything: true };
  const fields = Object.entries(entry.fields).map(([key, make]) => {
    const f = make(key);
    return { key, ...f, each: f.checks.map(([schema, message]) => [ajv.compile(schema), message]) };
  });
  const whole = ajv.compile({
    type: 'object',
    properties: Object.fromEntries(fields.map((f) => [f.key, { allOf: f.checks.map(([schema]) => schema) }])),
    required: fields.filter((f) => !f.optional).map((f) => f.key),
  });
  return { fields, whole, unless: entry.unless ? Object.entries(entry.unless) : null };
}

const compiled = new Map(Object.entries(requests).map(([en, entry]) => [en, compileEntry(entry)]));

export const knownRequests = new Set(compiled.keys());

function firstRefusal(fields, data) {
  for (const f of fields) {
    if (!Object.hasOwn(data, f.key)) {
      if (f.optional) continue;
      return f.missing;
    }
    for (const [check, message] of f.each) if (!check(data[f.key])) return message;
  }
  return 'Invalid request.';
}

// The request's fields as the handler reads them: only those the table names, a null left out, the
// fallbacks filled in. Throws a RequestError with the player's text when a field is wrong.
export function validateRequest(en, data) {
  const entry = compiled.get(en);
  if (!entry) throw new Error(`no schema for "${en}"`);
  if (entry.anything) return data;
  if (entry.unless && entry.unless.every(([key, value]) => data[key] === value)) return data;
  const out = {};
  for (const f of entry.fields) {
    const value = Object.hasOwn(data, f.key) ? data[f.key] : undefined;
    if (value !== undefined && value !== null) out[f.key] = value;
  }
  if (!entry.whole(out)) throw new RequestError(firstRefusal(entry.fields, out), en);
  for (const f of entry.fields) if (f.fallback !== undefined && !Object.hasOwn(out, f.key)) out[f.key] = f.fallback;
  return out;
}
