// The message envelope: requests {"en", "data"} arrive as "req", replies and
// pushes {"en", "data", "status", "message", "token"} leave as "res". With the
// wrapper on, both travel as {"data": Base64 of the JSON text}.

export const codePattern = /^[A-Za-z_]{1,40}$/;

// `data`, when given, goes out with the error so the client can offer a way on (e.g. the table it sits at).
export class RequestError extends Error {
  constructor(message, en = 'error', data = undefined) {
    super(message);
    this.en = en;
    this.data = data;
  }
}

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Returns { en, data } or throws RequestError with a text for the player.
export function decodeRequest(arg, cipher) {
  let message = arg;
  if (cipher) {
    if (!isPlainObject(arg) || typeof arg.data !== 'string') {
      throw new RequestError('Malformed request: an encrypted message was expected.');
    }
    let text;
    try {
      text = cipher.decrypt(arg.data);
    } catch {
      throw new RequestError('Malformed request: the message could not be decrypted.');
    }
    try {
      message = JSON.parse(text);
    } catch {
      throw new RequestError('Malformed request: the message is not JSON.');
    }
  }
  if (!isPlainObject(message)) throw new RequestError('Malformed request: the message must be an object.');
  const { en } = message;
  if (typeof en !== 'string' || !codePattern.test(en)) {
    throw new RequestError('Malformed request: "en" must name an event.');
  }
  // Parameterless requests may leave "data" out; anything else must be an object.
  const data = message.data === undefined ? {} : message.data;
  // The client reports a board mismatch as a bare array of four positions.
  if (en === 'errorOnTurn' && Array.isArray(data)) {
    if (data.length > 8) throw new RequestError('Malformed request: too many fields.', en);
    return { en, data };
  }
  if (!isPlainObject(data)) throw new RequestError('Malformed request: "data" must be an object.', en);
  if (Object.keys(data).length > 64) throw new RequestError('Malformed request: too many fields.', en);
  return { en, data };
}

export function reply(en, data = {}, extra = {}) {
  const msg = { en, data };
  if (extra.status !== undefined) msg.status = extra.status;
  if (extra.message !== undefined) msg.message = extra.message;
  if (extra.token !== undefined) msg.token = extra.token;
  return msg;
}

export const success = (en, data = {}, message = undefined) => reply(en, data, { status: 'Success', message });

export const failure = (en, message, data = {}) => reply(en, data, { status: 'error', message });

export function encodeMessage(msg, cipher) {
  return cipher ? { data: cipher.encrypt(JSON.stringify(msg)) } : msg;
}
