// Table requests: joining, leaving, rejoining, the dice, moves and chat. The
// checks here are about the request's shape; whether it is the sender's turn
// and whether a move is legal is the table's to decide (tables.js). Requests
// that arrive out of turn are dropped with a log line: at a turn's end the
// client and the server's timer may cross, and an alert would only confuse.
import { RequestError, reply, success } from '../envelope.js';
import { quote } from '../log.js';
import * as rules from '../rules.js';

function integer(en, data, key, min, max, { optional = false } = {}) {
  const v = data[key];
  if (v === undefined || v === null) {
    if (optional) return undefined;
    throw new RequestError(`Invalid request: "${key}" is missing.`, en);
  }
  if (typeof v !== 'number' || !Number.isInteger(v)) throw new RequestError(`Invalid request: "${key}" must be a whole number.`, en);
  if (v < min || v > max) throw new RequestError(`Invalid request: "${key}" must be ${min} to ${max}.`, en);
  return v;
}

function bool(en, data, key) {
  const v = data[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'boolean') throw new RequestError(`Invalid request: "${key}" must be true or false.`, en);
  return v;
}

function text(en, data, key, max) {
  const v = data[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'string' || v.length > max) throw new RequestError(`Invalid request: "${key}" must be a short text.`, en);
  return v;
}

function checkGameKind(en, data) {
  text(en, data, 'gameType', 20);
  text(en, data, 'type', 20);
}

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
  checkGameKind(en, data);
  const ms = integer(en, data, 'ms', 2, 4);
  const bv = integer(en, data, 'bv', 0, Number.MAX_SAFE_INTEGER);
  integer(en, data, 'kukariColor', 0, 3, { optional: true });
  gamesOpen(app, en);
  if (!app.config.tableOffers.some((o) => o.ms === ms && o.tblBootedAmount === bv)) {
    throw new RequestError(`There is no ${ms}-player table with a stake of ${bv}.`, en);
  }
  return refuse(en, app.tables.joinPublic(user, ms, bv));
}

export async function createPrivateTable(app, socket, data, user) {
  const en = 'createPrivateTable';
  checkGameKind(en, data);
  const ms = integer(en, data, 'ms', 2, 4);
  const bv = data.bv;
  // The client sends the stake as a float; it must still be one of the listed stakes exactly.
  if (typeof bv !== 'number' || !app.config.privateBet.includes(bv)) {
    throw new RequestError('Please choose one of the listed stakes.', en);
  }
  const color = integer(en, data, 'kukariColor', 0, 3, { optional: true });
  const mode = data.modeType;
  if (mode !== undefined && (typeof mode !== 'number' || !Number.isInteger(mode) || mode < 0 || mode > 99)) {
    throw new RequestError('Invalid request: "modeType" must be a whole number.', en);
  }
  gamesOpen(app, en);
  return refuse(en, app.tables.createPrivate(user, ms, bv, color, mode ?? 4));
}

export async function joinPrivateTable(app, socket, data, user) {
  const en = 'joinPrivateTable';
  let code = data.privateTableCode;
  if (typeof code === 'string' && /^\d{6}$/.test(code)) code = Number(code);
  if (typeof code !== 'number' || !Number.isInteger(code) || code < 100000 || code > 999999) {
    throw new RequestError('Please enter a six-digit room code.', en);
  }
  gamesOpen(app, en);
  return refuse(en, app.tables.joinPrivate(user, String(code)));
}

export async function rejoinTable(app, socket, data, user) {
  const en = 'RJT';
  const tbid = text(en, data, 'tbid', 64) ?? '';
  const gt = app.tables.rejoin(user, tbid);
  if (!gt) throw new RequestError(app.tables.texts.gameOver, en);
  return gt;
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
  const why = app.tables.rollRequest(user);
  return why ? dropped(app, 'RC', user, why) : null;
}

export async function moveToken(app, socket, data, user) {
  const en = 'MUK';
  // The echo of an automatic move: the server made it already.
  if (data.auto === true) return null;
  const token = integer(en, data, 'kukari', 0, 3);
  const wk = bool(en, data, 'wk');
  const okukari = integer(en, data, 'okukari', 0, 3, { optional: true });
  const osi = integer(en, data, 'osi', 0, 3, { optional: true });
  const why = app.tables.moveRequest(user, token, { wk, okukari, osi });
  return why ? dropped(app, en, user, why) : null;
}

const emoteCount = 32;
const maxPhrase = 80;

function chatAllowed(message) {
  if (message === 'hello') return true;
  if (message.startsWith('c-')) {
    const phrase = message.slice(2);
    return phrase.length > 0 && [...phrase].length <= maxPhrase && !/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/.test(phrase);
  }
  const m = /^e-(\d{1,2})$/.exec(message);
  return m !== null && Number(m[1]) < emoteCount && String(Number(m[1])) === m[1];
}

export async function tableChat(app, socket, data, user) {
  const en = 'tableChat';
  const message = data.message;
  if (typeof message !== 'string' || message.length > 400 || !chatAllowed(message)) {
    throw new RequestError(app.tables.texts.badChat, en);
  }
  const why = app.tables.chat(user, message);
  return why ? dropped(app, en, user, why) : null;
}

export async function errorOnTurn(app, socket, data, user) {
  const client = Array.isArray(data) ? data.slice(0, 4) : data;
  const server = app.tables.positionsOf(user);
  app.log.warn('table', `errorOnTurn from ${user.user_id}: client has ${quote(JSON.stringify(client), 60)}, `
    + `server has ${server ? JSON.stringify(server) : 'no table'}`);
  return null;
}

export async function checkKill(app, socket, data) {
  const en = 'check_kukari';
  const si = integer(en, data, 'si', 0, 3);
  const si2 = integer(en, data, 'si2', 0, 3);
  const one = (key) => {
    const v = data[key];
    if (!Array.isArray(v) || v.length !== 1 || !Number.isInteger(v[0])) {
      throw new RequestError(`Invalid request: "${key}" must hold one position.`, en);
    }
    return v[0];
  };
  return success(en, { IsKill: rules.isKill(si, one('dvp1'), si2, one('dvp2')) });
}
