// The table's side of the dice proof (docs/fair-dice.md): a commitment with every "RTS", each roll counted
// and its seat's seed fixed, the seed revealed with "userWinner" or, for a game that stops without a result,
// with "diceReveal". `t.dice` is the game's proof: null (none yet, or a table stored before proofs), { off }
// when test dice decide the rolls, else the secret state of fair_dice.js newProof. `t.lastDice` keeps the
// last revealed game's { seed, rollNo } for the operator.
import { NeedFacts, note, toTable } from './context.js';
import { commitmentOf, newProof, seatSeedAfterRoll } from './fair_dice.js';

function proofOff(c) {
  c.t.dice = { off: true };
  note(c, `${c.t.id}: game ${c.t.game + (c.t.status === 'playing' ? 0 : 1)} plays with test dice: no dice proof`);
  return { diceProof: 'off' };
}

// A fresh seed for the game about to be prepared: the driver draws it when the step asks.
function freshSeed(c) {
  const seed = c.event.facts?.seed;
  if (!seed) throw new NeedFacts({ seed: true });
  return seed;
}

// The keys of the "RTS" that prepares the next game. A commitment not revealed yet is revealed first.
export function prepareDice(c) {
  revealUnfinished(c);
  if (c.event.diceQueued) return proofOff(c);
  c.t.dice = newProof(freshSeed(c));
  return { diceCommit: commitmentOf(c.t.dice.seed) };
}

function revealed(c) {
  const p = c.t.dice;
  c.t.lastDice = { seed: p.seed, rollNo: p.rolls };
  c.t.dice = null;
  return { diceSeed: p.seed, rollNo: p.rolls };
}

const secret = (p) => Boolean(p && !p.off);

// The prepared or running game stops without a result (a countdown undone, its players gone): whoever is
// still at the table gets the seed.
export function revealUnfinished(c) {
  if (secret(c.t.dice)) toTable(c, 'diceReveal', revealed(c));
  else c.t.dice = null;
}

// The keys "userWinner" carries: the seed, or that there was no proof.
export function revealWithResult(c) {
  const p = c.t.dice;
  if (secret(p)) return revealed(c);
  c.t.dice = null;
  return p ? { diceProof: 'off' } : {};
}

// One roll of seat `si`: counted, the seat's seed fixed at its first, and the keys its "RD" carries. A roll
// the test queue decided ends the proof of this game ("GT" and "userWinner" say so from then on).
export function recordRoll(c, si) {
  const { t } = c;
  const p = t.dice;
  if (!p || p.off) return {};
  if (c.event.diceQueued) {
    proofOff(c);
    return {};
  }
  const clientSeed = c.event.kind === 'roll' ? c.event.clientSeed : undefined;
  const { entry, first, malformed } = seatSeedAfterRoll(p, si, clientSeed);
  if (malformed) note(c, `${t.id}: seat ${si} sent a malformed clientSeed; its seed is drawn`, 'warn');
  t.dice = { ...p, rolls: p.rolls + 1, seats: first ? p.seats.map((e, i) => (i === si ? entry : e)) : p.seats };
  const keys = { rollNo: t.dice.rolls };
  if (first && entry === 'drawn') keys.seedDrawn = true;
  else if (first) keys.clientSeed = entry;
  return keys;
}

// The keys of "GT": the commitment, the rolls so far and the seats' seeds; or that there is no proof.
export function proofView(t) {
  const p = t.dice;
  if (!p || (t.status !== 'playing' && t.status !== 'countdown')) return {};
  if (p.off) return { diceProof: 'off' };
  const diceCommit = commitmentOf(p.seed);
  if (t.status === 'countdown') return { diceCommit };
  return { diceCommit, rollNo: p.rolls, seatSeeds: [...p.seats] };
}

// The operator's view: the running game's commitment and count, never its seed; the last revealed seed.
export function proofSnapshot(t) {
  const p = t.dice;
  return {
    proof: p ? (p.off ? 'off' : 'on') : null,
    commit: secret(p) ? commitmentOf(p.seed) : null,
    rollNo: secret(p) ? p.rolls : null,
    seatSeeds: secret(p) ? [...p.seats] : null,
    last: t.lastDice ? { seed: t.lastDice.seed, commit: commitmentOf(t.lastDice.seed), rollNo: t.lastDice.rollNo } : null,
  };
}
