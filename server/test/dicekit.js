// A verifier of the dice proof written from docs/fair-dice.md alone, as a client would: it re-derives every
// roll it saw from the revealed seed and names the rolls that do not match.
import crypto from 'node:crypto';

const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

export const seedOf = (n) => crypto.createHash('sha256').update(`client seed ${n}`).digest('hex');

function derive(seed, seeds, rollNo) {
  const n = Buffer.alloc(4);
  n.writeUInt32BE(rollNo);
  let block = hmac(seed, Buffer.concat([...seeds, n]));
  for (;;) {
    const b = block.find((x) => x < 252);
    if (b !== undefined) return (b % 6) + 1;
    block = hmac(seed, block);
  }
}

// `commit`: the "RTS" commitment; `reveal`: { diceSeed, rollNo }; `rolls`: the "RD" data in order.
// Returns the numbers of the rolls that fail (an empty list when all verify), or ['commit'] / ['count'].
export function verifyDice(commit, reveal, rolls) {
  const seed = Buffer.from(reveal.diceSeed, 'hex');
  if (crypto.createHash('sha256').update(seed).digest('hex') !== commit) return ['commit'];
  const seats = [null, null, null, null];
  const failed = [];
  rolls.forEach((rd, i) => {
    if (rd.rollNo !== i + 1) failed.push(i + 1);
    if (seats[rd.si] === null) {
      seats[rd.si] = rd.seedDrawn ? hmac(seed, `seat:${rd.si}`) : Buffer.from(rd.clientSeed ?? '', 'hex');
    }
    if (derive(seed, seats.filter(Boolean), rd.rollNo) !== rd.dv) failed.push(rd.rollNo);
  });
  if (reveal.rollNo !== rolls.length) failed.push('count');
  return failed;
}
