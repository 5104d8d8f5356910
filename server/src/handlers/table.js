// Table requests: joining, leaving, rejoining, the dice, moves and chat. Their
// fields were checked against protocol.js before these run; whether it is the
// sender's turn and whether a move is legal is the table's to decide. Requests
// that arrive out of turn are dropped with a log line: at a turn's end the
// client and the server's timer may cross, and an alert would only confuse.
import { RequestError, reply, success } from '../envelope.js';
import { quote } from '../log.js';
import { keysOf, waitText } from '../limits.js';
import * as rules from '../rules.js';

function gamesOpen(app, en) {
  if (app.state.games.stopped) throw new RequestError(app.state.games.message, en);
}

// A refusal is a text, or { message, data } when the client gets something to act on.
function refuse(en, refusal) {
  if (typeof refusal === 'string') throw new RequestError(refusal, en);
  if (refusal) throw new RequestError(refusal.message, en, refusal.data);
  return null;
}

export async function selectTableAndJoin(app, socket, data, user) {
  const en = 'selectTableAndJoin';
  const { ms, bv } = data;
  gamesOpen(app, en);
  if (!app.config.tableOffers.some((o) => o.ms === ms && o.tblBootedAmount === bv)) {
    throw new RequestError(`There is no ${ms}-player table with a stake of ${bv}.`, en);
  }
  return refuse(en, await app.tables.joinPublic(user, ms, bv));
}

export async function createPrivateTable(app, socket, data, user) {
  const en = 'createPrivateTable';
  const { ms, bv } = data;
  // The client sends the stake as a float; it must still be one of the listed stakes exactly.
  if (!app.config.privateBet.includes(bv)) throw new RequestError('Please choose one of the listed stakes.', en);
  gamesOpen(app, en);
  return refuse(en, app.tables.createPrivate(user, ms, bv, data.kukariColor, data.modeType ?? 4));
}

export async function joinPrivateTable(app, socket, data, user) {
  const en = 'joinPrivateTable';
  gamesOpen(app, en);
  // Wrong codes are limited per player, connection and address, so that codes cannot be found by trying them.
  const keys = keysOf(socket, user);
  const wait = app.limits.roomCodes.wait(keys);
  if (wait > 0) throw new RequestError(`Too many wrong room codes. Please try again in ${waitText(wait)}.`, en);
  // Six digits, as a number or a text.
  const { refusal, failed } = await app.tables.joinPrivate(user, String(data.privateTableCode));
  if (failed) {
    const pause = app.limits.roomCodes.hit(keys);
    if (pause > 0) app.log.warn('table', `player ${user.user_id} on ${keys.address}: wrong room codes paused for ${pause} ms`);
  }
  return refuse(en, refusal);
}

export async function rejoinTable(app, socket, data, user) {
  // The table answers with its "GT".
  if (!app.tables.rejoin(user, data.tbid ?? '')) throw new RequestError(app.tables.texts.gameOver, 'RJT');
  return null;
}

function leaveAs(en) {
  return async (app, socket, data, user) => {
    // Seated: the table tells everyone, the leaver included. Not seated: the echo still takes the client home.
    if (app.tables.leave(user, en)) return null;
    return reply(en, { uid: user.oid });
  };
}
export const leaveTable = leaveAs('leaveTable');
export const leaveClubRoom = leaveAs('leaveClubRoom');

function dropped(app, en, user, why) {
  app.log.info('table', `dropped ${en} from ${user.user_id}: ${why}`);
  return null;
}

export async function rollDice(app, socket, data, user) {
  const why = app.tables.rollRequest(user, data.clientSeed);
  return why ? dropped(app, 'RC', user, why) : null;
}

export async function moveToken(app, socket, data, user) {
  const en = 'MUK';
  // The echo of an automatic move: the server made it already.
  if (data.auto === true) return null;
  const { kukari, wk, okukari, osi } = data;
  const why = app.tables.moveRequest(user, kukari, { wk, okukari, osi });
  return why ? dropped(app, en, user, why) : null;
}

export async function tableChat(app, socket, data, user) {
  const why = app.tables.chat(user, data.message);
  return why ? dropped(app, 'tableChat', user, why) : null;
}

export async function errorOnTurn(app, socket, data, user) {
  const client = Array.isArray(data) ? data.slice(0, 4) : data;
  const server = app.tables.positionsOf(user);
  app.log.warn('table', `errorOnTurn from ${user.user_id}: client has ${quote(JSON.stringify(client), 60)}, `
    + `server has ${server ? JSON.stringify(server) : 'no table'}`);
  return null;
}

export async function checkKill(app, socket, data) {
  return success('check_kukari', { IsKill: rules.isKill(data.si, data.dvp1[0], data.si2, data.dvp2[0]) });
}
