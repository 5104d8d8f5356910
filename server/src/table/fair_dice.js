// Dice a player can check (docs/fair-dice.md). Each game has a server seed committed to at its countdown;
// a seat's seed is fixed at its first roll (the client's own, or one drawn from the server seed); roll n
// is HMAC-SHA-256(server seed, the fixed seats' seeds in seat order ‖ n) read with rejection sampling.
// Pure functions of their arguments: the driver uses them to compute a roll, the step to record it.
import crypto from 'node:crypto';

export const seedPattern = /^[0-9a-f]{64}$/;

const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

export const commitmentOf = (seedHex) => crypto.createHash('sha256').update(Buffer.from(seedHex, 'hex')).digest('hex');

// The seed of a seat that brought none: HMAC(server seed, "seat:N").
export const drawnSeed = (seedHex, seat) => hmac(Buffer.from(seedHex, 'hex'), `seat:${seat}`);

// The die of roll `rollNo` from the server seed (hex) and the fixed seats' seeds (32-byte buffers, seat order).
export const rollValue = (seedHex, seatSeeds, rollNo) => derive(Buffer.from(seedHex, 'hex'), seatSeeds, rollNo);

// A byte of 252 or more is skipped so that every face is as likely (252 = 42 * 6); a block of skipped bytes
// only is hashed again.
function derive(key, seatSeeds, rollNo) {
  const h = crypto.createHmac('sha256', key);
  for (const seed of seatSeeds) h.update(seed);
  const n = Buffer.allocUnsafe(4);
  n.writeUInt32BE(rollNo);
  let block = h.update(n).digest();
  for (;;) {
    for (const b of block) if (b < 252) return (b % 6) + 1;
    block = hmac(key, block);
  }
}

// A new game's proof state, kept in the table's JSON (written with every step, so it holds nothing that
// can be computed): `seats` holds, by seat, the client's seed as hex, "drawn", or null until the seat
// rolls; `rolls` counts the game's rolls so far.
export const newProof = (seedHex) => ({ seed: seedHex, rolls: 0, seats: [null, null, null, null] });

// What the seat's seed is once it rolls: unchanged when fixed already; else the client's own when it is
// well formed; else drawn. `malformed`: a seed was sent but is not 64 lowercase hex digits.
export function seatSeedAfterRoll(proof, seat, clientSeed) {
  const fixed = proof.seats[seat];
  if (fixed !== null) return { entry: fixed, first: false, malformed: false };
  const ok = typeof clientSeed === 'string' && seedPattern.test(clientSeed);
  return { entry: ok ? clientSeed : 'drawn', first: true, malformed: clientSeed !== undefined && !ok };
}

// The server seed and the four drawn seeds of the games being played, 160 bytes a game, so that a roll costs
// one HMAC and not one more per drawn seat. Bounded: the oldest games' go first (they are only recomputed).
const games = new Map(); // server seed hex -> seed ‖ drawn seeds of seats 0..3
const gamesKept = 16384;
function bytesOf(seedHex) {
  let bytes = games.get(seedHex);
  if (!bytes) {
    if (games.size >= gamesKept) games.delete(games.keys().next().value);
    bytes = Buffer.allocUnsafe(160);
    bytes.write(seedHex, 0, 32, 'hex');
    const key = bytes.subarray(0, 32);
    for (let si = 0; si < 4; si++) hmac(key, `seat:${si}`).copy(bytes, 32 + 32 * si);
    games.set(seedHex, bytes);
  }
  return bytes;
}

// The die the seat's next roll shows under this proof (the driver's side): the seeds of the seats fixed by
// this roll, the rolling seat's as `entry`, in seat order.
export function nextRoll(proof, seat, clientSeed) {
  const { entry } = seatSeedAfterRoll(proof, seat, clientSeed);
  const bytes = bytesOf(proof.seed);
  const seeds = [];
  for (let si = 0; si < 4; si++) {
    const e = si === seat ? entry : proof.seats[si];
    if (e === 'drawn') seeds.push(bytes.subarray(32 + 32 * si, 64 + 32 * si));
    else if (e !== null) seeds.push(Buffer.from(e, 'hex'));
  }
  return derive(bytes.subarray(0, 32), seeds, proof.rolls + 1);
}
