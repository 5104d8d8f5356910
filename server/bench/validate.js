#!/usr/bin/env node
// Which schema library checks our requests faster: ajv (compiled JSON Schema) or zod. The requests are
// the protocol's own, a few small fields each: a move ("MUK"), a join ("selectTableAndJoin") and a
// sign-in ("userLogin", ten texts with patterns), each valid and with one bad field.
//
//   node server/bench/validate.js [--ms 1000]
//
// Prints nanoseconds per check for each library and case; the server uses the faster one (docs/server.md).
import Ajv from 'ajv';
import * as z from 'zod';
import { patterns } from '../src/check.js';

const msIndex = process.argv.indexOf('--ms');
const budgetMs = msIndex >= 0 ? Number(process.argv[msIndex + 1]) : 1000;

const plain = '^[^\\u0000-\\u001f\\u007f-\\u009f\\u2028\\u2029]*$';
const plainRe = new RegExp(plain, 'u');

const ajv = new Ajv({ allErrors: false });
const str = (max, pattern) => ({ type: 'string', maxLength: max, ...(pattern ? { pattern } : {}) });
const ajvSchemas = {
  MUK: ajv.compile({
    type: 'object', required: ['kukari'],
    properties: {
      kukari: { type: 'integer', minimum: 0, maximum: 3 }, wk: { type: 'boolean' },
      okukari: { type: 'integer', minimum: 0, maximum: 3 }, osi: { type: 'integer', minimum: 0, maximum: 3 },
    },
  }),
  selectTableAndJoin: ajv.compile({
    type: 'object', required: ['ms', 'bv'],
    properties: {
      gameType: str(20), type: str(20), ms: { type: 'integer', minimum: 2, maximum: 4 },
      bv: { type: 'integer', minimum: 0, maximum: Number.MAX_SAFE_INTEGER }, kukariColor: { type: 'integer', minimum: 0, maximum: 3 },
    },
  }),
  userLogin: ajv.compile({
    type: 'object', required: ['playerId'],
    properties: {
      ue: str(8, plain), userName: str(60, plain), playerId: str(200, patterns.playerId.source), isFacebook: { type: 'boolean' },
      gameVersion: str(200, patterns.version.source), fid: str(128, plain), ult: str(20, plain), det: str(20, plain),
      DeviceId: str(128, plain), SerialNumber: str(128, plain),
    },
  }),
};

const text = (max, re = plainRe) => z.string().max(max).regex(re);
const zodSchemas = {
  MUK: z.object({
    kukari: z.number().int().min(0).max(3), wk: z.boolean().optional(),
    okukari: z.number().int().min(0).max(3).optional(), osi: z.number().int().min(0).max(3).optional(),
  }),
  selectTableAndJoin: z.object({
    gameType: z.string().max(20).optional(), type: z.string().max(20).optional(), ms: z.number().int().min(2).max(4),
    bv: z.number().int().min(0).max(Number.MAX_SAFE_INTEGER), kukariColor: z.number().int().min(0).max(3).optional(),
  }),
  userLogin: z.object({
    ue: text(8).optional(), userName: text(60).optional(), playerId: z.string().max(200).regex(patterns.playerId),
    isFacebook: z.boolean().optional(), gameVersion: z.string().max(200).regex(patterns.version).optional(),
    fid: text(128).optional(), ult: text(20).optional(), det: text(20).optional(), DeviceId: text(128).optional(),
    SerialNumber: text(128).optional(),
  }),
};

const login = {
  ue: 'EN', userName: '', playerId: 'device-0123456789abcdef', isFacebook: false, gameVersion: '1.0.0',
  fid: 'device-0123456789abcdef', ult: 'login', det: 'android', DeviceId: 'device-0123456789abcdef',
  SerialNumber: 'device-0123456789abcdef',
};
const cases = [
  ['MUK', 'valid', { kukari: 2, wk: true, okukari: 1, osi: 3 }],
  ['MUK', 'bad', { kukari: 4, wk: false }],
  ['selectTableAndJoin', 'valid', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 100, ms: 4, kukariColor: 0 }],
  ['selectTableAndJoin', 'bad', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 100, ms: '4', kukariColor: 0 }],
  ['userLogin', 'valid', login],
  ['userLogin', 'bad', { ...login, playerId: '../../etc/passwd' }],
];

// Runs fn in rounds until the budget is spent; the best round's time per call.
function nsPerCall(fn, data) {
  const round = 20000;
  let best = Infinity;
  const end = performance.now() + budgetMs;
  let sink = 0;
  while (performance.now() < end) {
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < round; i++) sink += fn(data) ? 1 : 0;
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / round);
  }
  if (sink < 0) console.log(sink);
  return best;
}

console.log(`best of rounds over ${budgetMs} ms per case; ns per check`);
console.log('request | case | ajv | zod | zod / ajv');
for (const [en, kind, data] of cases) {
  const a = ajvSchemas[en];
  const zs = zodSchemas[en];
  // Both must agree on what passes, or the race means nothing.
  if (a(data) !== zs.safeParse(data).success) throw new Error(`${en} ${kind}: the two schemas disagree`);
  const ajvNs = nsPerCall((d) => a(d), data);
  const zodNs = nsPerCall((d) => zs.safeParse(d).success, data);
  console.log([en, kind, ajvNs.toFixed(0), zodNs.toFixed(0), (zodNs / ajvNs).toFixed(1)].join(' | '));
}
