// Every request the server accepts and the fields it reads: one entry per "en". A field is a list of
// checks in order, each with the text the player gets when it fails; the first failing field (in the
// order written here) and its first failing check give the error reply. A null counts as a missing
// field, keys not named here are ignored. validate.js compiles this table with ajv; server.js checks
// every request against it before any handler runs.
import { patterns } from './check.js';

export const chatRefusal = 'This message cannot be sent.';

const invalid = (key, what) => `Invalid request: "${key}" ${what}`;
const noControlCharacters = '^[^\\u0000-\\u001f\\u007f-\\u009f\\u2028\\u2029]*$';
const maxPhrase = 80;

// A whole number in [min, max]. `message`: one text for every failure, a missing field included.
function whole(min, max, { optional = false, message } = {}) {
  return (key) => ({
    optional,
    missing: message ?? invalid(key, 'is missing.'),
    checks: [
      [{ type: 'integer' }, message ?? invalid(key, 'must be a whole number.')],
      [{ minimum: min, maximum: max }, message ?? invalid(key, `must be ${min} to ${max}.`)],
    ],
  });
}

function flag({ optional = true, fallback } = {}) {
  return (key) => ({
    optional, fallback, missing: invalid(key, 'is missing.'),
    checks: [[{ type: 'boolean' }, invalid(key, 'must be true or false.')]],
  });
}

// A text of at most `max` code points; `label` names it in the player's alerts, `plain` keeps control
// characters out, `pattern` (with its own alert `refusal`) says what it must look like.
function text({ optional = false, fallback, min = 0, max = 200, plain = false, pattern, label, refusal } = {}) {
  return (key) => {
    const name = label ?? key;
    const checks = [[{ type: 'string' }, invalid(key, 'must be text.')], [{ maxLength: max }, invalid(key, 'is too long.')]];
    if (min > 0) checks.push([{ minLength: min }, min === 1 ? `Please enter ${name}!` : `Please enter a longer ${name}.`]);
    if (plain) checks.push([{ pattern: noControlCharacters }, invalid(key, 'has control characters.')]);
    if (pattern) checks.push([{ pattern: pattern.source }, refusal ?? `Please enter a valid ${name}.`]);
    return { optional, fallback, missing: invalid(key, 'is missing.'), checks };
  };
}

// The table requests' optional labels ("gameType" ...), read by nobody but kept short.
function label(max) {
  return (key) => ({ optional: true, checks: [[{ type: 'string', maxLength: max }, invalid(key, 'must be a short text.')]] });
}

// One check with one text for every failure, a missing field included.
function only(schema, message, { optional = false } = {}) {
  return () => ({ optional, missing: message, checks: [[schema, message]] });
}

const optional = true;

const deviceFields = {
  det: text({ optional, max: 20, plain: true }),
  DeviceId: text({ optional, max: 128, plain: true }),
  SerialNumber: text({ optional, max: 128, plain: true }),
};

const gameKind = { gameType: label(20), type: label(20) };
const seatNumber = whole(0, 3);
const roomCode = 'Please enter a six-digit room code.';
// Friends and invitations: another player's id, and a private table's room code as a number or a text.
const roomCodeSchema = { anyOf: [{ type: 'integer', minimum: 100000, maximum: 999999 }, { type: 'string', pattern: '^[1-9][0-9]{5}$' }] };
const otherPlayer = text({ pattern: patterns.playerId, refusal: invalid('playerId', 'is not a valid id.') });
const onePosition = (key) => only({ type: 'array', minItems: 1, maxItems: 1, items: { type: 'integer' } },
  invalid(key, 'must hold one position.'))(key);
const benchRange = (min, max) => (key) => whole(min, max, { message: `"${key}" must be a whole number from ${min} to ${max}.` })(key);

const eventId = text({ max: 40, pattern: /^[A-Za-z0-9_.-]+$/, refusal: 'Event Not Available' });

// "fields": what the request carries. "anything": taken as it is (nothing is read, or it is only logged or
// echoed). "unless": a request with exactly these values is taken as it is, unchecked.
export const requests = {
  // ---- accounts ----
  userLogin: {
    fields: {
      ue: text({ optional, max: 8, plain: true }),
      userName: text({ optional, fallback: '', max: 60, plain: true }),
      playerId: text({ pattern: patterns.playerId, refusal: invalid('playerId', 'is not a valid id.') }),
      isFacebook: flag({ fallback: false }),
      gameVersion: text({ optional, fallback: '', pattern: patterns.version, refusal: invalid('gameVersion', 'is not a version.') }),
      fid: text({ optional, fallback: '', max: 128, plain: true }),
      ult: text({ optional, max: 20, plain: true }),
      accessToken: text({ optional, max: 200, plain: true }),
      deviceSecret: text({ optional, max: 100, pattern: /^[A-Za-z0-9_-]+$/, refusal: invalid('deviceSecret', 'is not a device secret.') }),
      ...deviceFields,
    },
  },
  userRegister: {
    fields: {
      ue: text({ optional, max: 8, plain: true }),
      userName: text({ min: 1, max: 20, pattern: patterns.userName, label: 'username',
        refusal: 'Username must be 3 to 20 letters, digits, dots, dashes or underscores.' }),
      firstName: text({ min: 1, max: 40, plain: true, label: 'firstname' }),
      lastName: text({ min: 1, max: 40, plain: true, label: 'lastname' }),
      email: text({ min: 1, max: 100, pattern: patterns.email, label: 'email', refusal: 'Please enter valid email!' }),
      mobile: text({ min: 1, max: 10, pattern: patterns.mobile, label: 'mobile number', refusal: 'Please enter valid mobile number!' }),
      password: text({ min: 1, max: 128, label: 'password' }),
      fid: text({ pattern: patterns.playerId, refusal: invalid('fid', 'is not a valid device id.') }),
      ult: text({ optional, max: 20, plain: true }),
      ...deviceFields,
    },
  },
  changePassword: {
    fields: {
      username: text({ min: 1, max: 60, plain: true, label: 'username' }),
      password: text({ min: 1, max: 128, label: 'current password' }),
      newPassword: text({ min: 1, max: 128, label: 'new password' }),
    },
  },
  appLogout: { fields: {} },

  // ---- lobby ----
  levelRewards: { fields: {} },
  diamondPurchaseChipsStore: { fields: {} },
  diamondsPurchaseChips: { fields: { purchase_id: text({ max: 40, plain: true }) } },
  tableList: { fields: {} },
  dailyRewards: { fields: {} },
  // ---- rewarded video: the one-time token of the ad the service served and saw finished ----
  videoSeenRewards: { fields: { adToken: text({ optional, max: 100, pattern: /^[A-Za-z0-9_-]{1,100}$/, refusal: 'This video cannot be rewarded.' }) } },
  viewFriends: { fields: {} },
  viewProfile: { fields: { playerId: text({ pattern: patterns.playerId, refusal: invalid('playerId', 'is not a valid id.') }) } },
  updateAvatar: { anything: true },

  // ---- friends and invitations ----
  addFriend: { fields: { playerId: otherPlayer } },
  addFriendResponse: {
    fields: { playerId: otherPlayer, accept: only({ enum: ['yes', 'no'] }, invalid('accept', 'must be "yes" or "no".')) },
  },
  removeFriend: { fields: { playerId: otherPlayer } },
  inviteFriend: { fields: { playerId: otherPlayer, code: only(roomCodeSchema, roomCode) } },
  inviteFriendDecline: { fields: { playerId: otherPlayer } },

  // ---- tables ----
  selectTableAndJoin: {
    fields: { ...gameKind, ms: whole(2, 4), bv: whole(0, Number.MAX_SAFE_INTEGER), kukariColor: whole(0, 3, { optional }) },
  },
  createPrivateTable: {
    fields: {
      ...gameKind,
      ms: whole(2, 4),
      // Sent as a float by the client; it must still be one of the listed stakes exactly (the handler's check).
      bv: only({ type: 'number' }, 'Please choose one of the listed stakes.'),
      kukariColor: whole(0, 3, { optional }),
      modeType: whole(0, 99, { optional, message: invalid('modeType', 'must be a whole number.') }),
    },
  },
  joinPrivateTable: {
    fields: {
      privateTableCode: only({ anyOf: [{ type: 'integer', minimum: 100000, maximum: 999999 },
        { type: 'string', pattern: '^[1-9][0-9]{5}$' }] }, roomCode),
    },
  },
  RJT: { fields: { tbid: label(64) } },
  leaveTable: { fields: {} },
  leaveClubRoom: { fields: {} },
  // Fair dice: the seat's own seed, any value; the table takes 64 lowercase hex digits and logs anything else.
  RC: { fields: { clientSeed: (key) => ({ optional, checks: [[{}, invalid(key, 'is not read.')]] }) } },
  MUK: {
    // The client echoes the server's automatic moves; the server made them already.
    unless: { auto: true },
    fields: { kukari: seatNumber, wk: flag(), okukari: whole(0, 3, { optional }), osi: whole(0, 3, { optional }) },
  },
  tableChat: {
    fields: {
      // A stock phrase ("c-" and 1-80 characters), an emote ("e-0" to "e-31") or "hello".
      message: only({ type: 'string', pattern: `^(?:hello|e-(?:[0-9]|[12][0-9]|3[01])|c-[^\\u0000-\\u001f\\u007f-\\u009f\\u2028\\u2029]{1,${maxPhrase}})$` },
        chatRefusal),
    },
  },
  // A bare array of four positions (or anything else): only logged.
  errorOnTurn: { anything: true },
  check_kukari: { fields: { si: seatNumber, si2: seatNumber, dvp1: onePosition, dvp2: onePosition } },

  // ---- events ----
  getCurrentEvent: { fields: {} },
  enterInEvent: { fields: { event_id: eventId } },
  buyEventDiamonds: { fields: { event_id: eventId } },
  eventCollectReward: { fields: {} },

  // ---- wallet: KYC details and withdrawals (each bank field may be empty; paytmKyc checks they go together) ----
  paytmKyc: {
    fields: {
      userId: text({ max: 40, plain: true }),
      hoderName: text({ optional, fallback: '', max: 60, plain: true }),
      bankName: text({ optional, fallback: '', max: 80, plain: true }),
      bankAcNum: text({ optional, fallback: '', max: 40, pattern: /^(?:[0-9]{9,18})?$/, refusal: 'Account number must be 9 to 18 digits.' }),
      ifsc: text({ optional, fallback: '', max: 40, pattern: /^(?:[A-Z]{4}0[A-Za-z0-9]{6})?$/,
        refusal: 'IFSC code must be 4 capital letters, then 0, then 6 letters or digits.' }),
      paytmNumber: text({ optional, fallback: '', max: 40, pattern: /^(?:[0-9]{10})?$/, refusal: 'Paytm number must be 10 digits.' }),
    },
  },
  paytmWithDrawReq: {
    fields: {
      userId: text({ max: 40, plain: true }),
      amount: whole(1, Number.MAX_SAFE_INTEGER, { message: 'Please enter a whole number of coins above 0.' }),
      type: only({ enum: ['bank', 'paytm'] }, 'Please choose bank or paytm.'),
    },
  },

  // ---- the side-by-side benchmark (--bench only) ----
  benchEcho: { anything: true },
  benchStream: {
    fields: { count: benchRange(1, 1_000_000), size: benchRange(0, 65_536) },
  },
};
