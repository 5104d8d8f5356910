// A running game's server seed decides every roll still to come, so it is stored sealed (sealing.js), bound
// to its table's id: the database alone does not tell the dice ahead. It is sealed once per game, not per
// save. The revealed seed of the last game (`lastDice`) is public and stays as it is.
import { openText, sealText } from '../sealing.js';

export function createSeedSealer(key) {
  const sealedOf = new Map(); // table id -> { seed, sealed } of its running game

  // The table as it is written: its proof's seed replaced by the sealed one.
  function stored(t) {
    const seed = t.dice?.seed;
    if (!seed) return t;
    let memo = sealedOf.get(t.id);
    if (!memo || memo.seed !== seed) {
      memo = { seed, sealed: sealText(key, t.id, seed) };
      sealedOf.set(t.id, memo);
    }
    const { seed: _, ...rest } = t.dice;
    return { ...t, dice: { ...rest, sealedSeed: memo.sealed } };
  }

  // The table as it was read back. A seed that does not open (another key, another table's row) leaves the
  // game without its proof, which the step treats as a game that cannot roll; that is said in the log.
  function opened(state, log) {
    const sealed = state.dice?.sealedSeed;
    if (sealed === undefined) return state;
    const { sealedSeed: _, ...rest } = state.dice;
    try {
      const seed = openText(key, state.id, sealed);
      sealedOf.set(state.id, { seed, sealed });
      return { ...state, dice: { ...rest, seed } };
    } catch {
      log.error('table', `${state.id}: its game's dice seed does not open under this server's dice key`);
      return { ...state, dice: null };
    }
  }

  const forget = (id) => sealedOf.delete(id);
  return { stored, opened, forget };
}
