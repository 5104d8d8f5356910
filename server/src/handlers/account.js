// Sign-in, registration, password change and sign-out. The fields were checked against protocol.js
// before these run.
import crypto from 'node:crypto';
import { compareVersions } from '../check.js';
import { RequestError, failure, reply, success } from '../envelope.js';
import { hashPassword, verifyPassword } from '../passwords.js';
import { signInData } from '../profile.js';
import { StoreError } from '../store.js';
import { quote } from '../log.js';
import { keysOf, waitText } from '../limits.js';

export const otherDeviceText = 'This account is signed in on another device.';

// A device secret is 32 random bytes; only its hash is stored, so a copy of the
// database cannot sign anyone in.
const hashSecret = (secret) => crypto.createHash('sha256').update(secret).digest('hex');

function secretMatches(given, storedHash) {
  if (given === undefined) return false;
  const a = Buffer.from(hashSecret(given), 'hex');
  const b = Buffer.from(storedHash, 'hex');
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

const minPasswordLength = 6;

// Wrong current passwords allowed per player within the window before a pause.
const maxWrongPasswords = 5;
const wrongPasswordWindowMs = 15 * 60 * 1000;

// New profiles are limited per connection and address: each comes with the starting coins. Counts the
// profile about to be made; a text for the player when none may be made now.
function newProfileRefusal(app, keys) {
  const wait = app.limits.newProfiles.wait(keys);
  if (wait > 0) {
    app.log.warn('login', `refused a new profile from ${keys.address}: too many new profiles`);
    return `Too many new profiles from this device. Please try again in ${waitText(wait)}.`;
  }
  const pause = app.limits.newProfiles.hit(keys);
  if (pause > 0) app.log.warn('login', `new profiles from ${keys.address} paused for ${pause} ms`);
  return null;
}

function cleanName(text) {
  return text.trim().replace(/\s+/g, ' ').slice(0, 40);
}

export async function userLogin(app, socket, f) {
  const { config, store, clock, facebook } = app;

  if (app.state.maintenance.on) {
    // The client shows its maintenance alert on this push and ignores sign-ins meanwhile.
    return app.adminMessage(true);
  }
  if (config.minGameVersion && compareVersions(f.gameVersion || '0', config.minGameVersion) < 0) {
    return failure('userLogin', 'Please download the new update.', { url: config.updateUrl });
  }

  let verifiedName = null;
  if (f.isFacebook) {
    if (f.accessToken !== undefined || facebook.requireToken) {
      const fbUser = facebook.verify(f.accessToken);
      if (!fbUser || fbUser.id !== f.playerId) {
        app.log.warn('login', `refused Facebook sign-in for ${quote(f.playerId)}: token missing or not for this id`);
        return failure('userLogin', 'Facebook sign-in could not be verified. Please sign in with Facebook again.');
      }
      verifiedName = fbUser.name;
    } else {
      verifiedName = cleanName(f.userName) || 'Facebook Player';
    }
  }

  const now = clock.now();
  const deviceId = f.fid || f.DeviceId || '';
  let user = store.findByPlayerId(f.playerId);
  if (user && user.is_bot === 1) {
    app.log.warn('login', `refused a sign-in as the bot ${quote(f.playerId)}`);
    return failure('userLogin', 'This account cannot sign in.');
  }
  if (user && (user.is_facebook === 1) !== f.isFacebook) {
    return failure('userLogin', 'This account uses another way to sign in.');
  }
  const keys = keysOf(socket);
  // A device account belongs to the device that holds its secret; knowing the player id is not enough.
  // Wrong secrets are limited per connection and address, so that secrets cannot be tried at speed.
  if (user && !f.isFacebook && user.device_secret) {
    const wait = app.limits.deviceSecrets.wait(keys);
    if (wait > 0) return failure('userLogin', `Too many sign-in attempts. Please try again in ${waitText(wait)}.`);
    if (!secretMatches(f.deviceSecret, user.device_secret)) {
      app.log.warn('login', `refused device sign-in for player ${user.user_id}: ${f.deviceSecret === undefined ? 'no' : 'wrong'} device secret`);
      const pause = app.limits.deviceSecrets.hit(keys);
      if (pause > 0) app.log.warn('login', `device secrets from ${keys.address} paused for ${pause} ms`);
      return failure('userLogin', otherDeviceText);
    }
  }
  if (!user) {
    const refusal = newProfileRefusal(app, keys);
    if (refusal) return failure('userLogin', refusal);
    const name = verifiedName ?? '';
    const [first, ...rest] = name.split(' ');
    user = store.createUser({
      playerId: f.playerId,
      isFacebook: f.isFacebook,
      userName: name,
      firstName: f.isFacebook ? first : '',
      lastName: f.isFacebook ? rest.join(' ') : '',
      chips: config.startingBalances.chips,
      diamonds: config.startingBalances.diamonds,
      deviceId,
      now,
    });
    app.log.info('login', `new player ${user.user_id} (${f.isFacebook ? 'Facebook' : 'device'})`);
  } else {
    if (verifiedName && verifiedName !== user.user_name) store.setFacebookName(user.id, verifiedName);
    store.touchLogin(user.id, now, deviceId);
    user = store.getById(user.id);
  }

  // Issued once: on the sign-in that creates the device account, or the first one of an account made
  // before secrets existed. It is never sent again.
  let deviceSecret;
  if (!f.isFacebook && !user.device_secret) {
    const secret = crypto.randomBytes(32).toString('base64url');
    if (store.setDeviceSecret(user.id, hashSecret(secret))) deviceSecret = secret;
  }

  app.bind(socket, user);
  const token = crypto.randomBytes(24).toString('base64url');
  const out = signInData(user, config, now);
  if (deviceSecret !== undefined) out.deviceSecret = deviceSecret;
  const msg = reply('userLogin', out, { status: 'Success', message: 'Login successfully.', token });
  // The end of maintenance goes first: a client that saw maintenance ignores
  // sign-in replies until it hears it is over. The lobby then needs the table offers.
  return [app.adminMessage(false), msg, app.tableListMessage()];
}

export async function userRegister(app, socket, f) {
  if (app.state.maintenance.on) throw new RequestError(app.maintenanceText, 'userRegister');
  if ([...f.password].length < minPasswordLength) {
    throw new RequestError(`Password must have at least ${minPasswordLength} characters.`, 'userRegister');
  }
  const { store, config, clock } = app;

  // A signed-in connection registers its own account only. One that is not signed in may register a device id
  // that has no account yet (the sign-in screen offers the form before the first sign-in), never an existing one.
  let user = socket.data.userId === undefined ? null : store.getById(socket.data.userId);
  if (user && f.fid !== user.player_id) {
    app.log.warn('account', `refused registration of ${quote(f.fid)} from player ${user.user_id}`);
    throw new RequestError('You can only register your own account.', 'userRegister');
  }
  if (!user && store.findByPlayerId(f.fid)) {
    app.log.warn('account', `refused registration of the existing account ${quote(f.fid)} from a connection not signed in`);
    throw new RequestError('This device already has an account. Please sign in first.', 'userRegister');
  }
  if (user && user.is_facebook === 1) throw new RequestError('This account uses another way to sign in.', 'userRegister');
  if (user && user.password_hash) throw new RequestError('This device is already registered.', 'userRegister');
  // Checked before the slow hash so a taken name costs nothing.
  const holder = store.findByUserName(f.userName);
  if (holder && (!user || holder.id !== user.id)) throw new RequestError('This username is already taken.', 'userRegister');

  if (!user) {
    const refusal = newProfileRefusal(app, keysOf(socket));
    if (refusal) throw new RequestError(refusal, 'userRegister');
  }
  const passwordHash = await hashPassword(f.password);
  if (!user) {
    // No secret yet: the device's first sign-in issues it.
    user = store.createUser({
      playerId: f.fid, isFacebook: false, userName: '', firstName: '', lastName: '',
      chips: config.startingBalances.chips, diamonds: config.startingBalances.diamonds,
      deviceId: f.fid, now: clock.now(),
    });
  }
  try {
    user = store.register(user.id, {
      userName: f.userName, firstName: f.firstName.trim(), lastName: f.lastName.trim(),
      email: f.email, mobile: f.mobile, passwordHash,
    });
  } catch (e) {
    if (e instanceof StoreError) throw new RequestError(e.message, 'userRegister');
    throw e;
  }
  app.log.info('account', `player ${user.user_id} registered`);
  return success('userRegister', { userName: user.user_name }, 'Registration successful.');
}

export async function changePassword(app, socket, f, user) {
  const en = 'changePassword';
  if (!user.password_hash) throw new RequestError('This account has no password yet. Please register first.', en);
  if (f.username.toLowerCase() !== user.user_name.toLowerCase()) throw new RequestError('Username does not match.', en);

  if ([...f.newPassword].length < minPasswordLength) {
    throw new RequestError(`Password must have at least ${minPasswordLength} characters.`, en);
  }
  // Counted before the slow check, so that guesses sent together are counted as they arrive.
  if (!app.store.claimPasswordTry(user.id, app.clock.now(), maxWrongPasswords, wrongPasswordWindowMs)) {
    app.log.warn('account', `password change for player ${user.user_id} refused: too many attempts`);
    throw new RequestError('Too many wrong passwords. Please try again later.', en);
  }
  if (!(await verifyPassword(f.password, user.password_hash))) {
    app.log.warn('account', `wrong current password for player ${user.user_id}`);
    throw new RequestError('Current password is incorrect.', en);
  }
  app.store.setPassword(user.id, await hashPassword(f.newPassword));
  app.log.info('account', `player ${user.user_id} changed the password`);
  return success(en, {}, 'Password changed successfully.');
}

export async function appLogout(app, socket) {
  app.unbind(socket);
  return success('appLogout', {}, 'Logout Successfully!');
}
