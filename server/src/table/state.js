// A table's state: one plain object, stored as JSON with every change. The step (step.js) never changes
// the object it is given; see context.js for how it writes.

export const seatOrders = { 2: [0, 2], 3: [0, 1, 2], 4: [0, 1, 2, 3] };

export const tableTexts = {
  alreadySeated: 'You are already at a table. Leave it first.',
  notEnoughChips: 'You have not enough chips!',
  // Also the answer for a started or full table: a wrong code tells nothing about the tables behind it.
  noSuchCode: 'No open table has this room code.',
  noFreeCode: 'No room code is free just now. Please try again later.',
  gameOver: 'This game is over.',
};

// `id` and `code` (a private table's room code, else null) are drawn by the caller. An event's table
// (`eventId`) has no stake and plays one game.
export function newTable({ id, code = null, ms, bv, isPrivate = false, botOnly = false, modeType = 4, eventId = null }, now) {
  return {
    id, code, isPrivate, botOnly, ms, bv, modeType, eventId,
    name: eventId ? `Event ${ms} players` : `${isPrivate ? 'Private' : 'Table'} ${ms} x ${bv}`,
    status: 'waiting', seats: [null, null, null, null], pot: 0, game: 0, firstSeat: -1,
    turn: null, hold: null, ranks: [], pending: null, countdownAt: 0, createdAt: now,
    moves: 0, captures: 0, lastMove: null,
    // The game's dice proof and the last revealed seed (proof.js); here from the start so that every table
    // has the same shape.
    dice: null, lastDice: null,
  };
}

// `user`: the facts the driver read about a player or a bot (driver.js userFacts).
export function seatRecord(user) {
  return {
    userId: user.id, oid: user.oid, playerId: user.playerId, name: user.name,
    isFacebook: user.isFacebook, isBot: user.isBot,
    tokens: [-1, -1, -1, -1], auto: 0, finished: false, rank: null, back: true,
  };
}

export const seatOf = (t, userId) => t.seats.findIndex((s) => s && s.userId === userId);
export const present = (t) => t.seats.map((s, i) => (s ? i : -1)).filter((i) => i >= 0);
export const active = (t) => present(t).filter((i) => !t.seats[i].finished);
export const humans = (t) => t.seats.filter((s) => s && !s.isBot);
export const freeSeats = (t) => seatOrders[t.ms].filter((i) => !t.seats[i]);
export const tokenMap = (t) => Object.fromEntries(present(t).map((i) => [i, t.seats[i].tokens]));
export const seatedUsers = (t) => t.seats.filter(Boolean).map((s) => s.userId);
