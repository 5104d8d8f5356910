// Server configuration: config/default.json, then an optional --config file
// merged over it, then command-line flags. Every value is checked at start so
// a bad file stops the server with a clear line instead of failing later.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs as parseFlags } from 'node:util';
import { adsConfigProblems } from './ads/service.js';

export const serverRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const defaultConfigPath = path.join(serverRoot, 'config', 'default.json');

export class ConfigError extends Error {}

const usage = `usage: node server/src/main.js [options]
  --port N          listen on 127.0.0.1:N (0 picks a free port)
  --data-dir DIR    folder for the SQLite file (created when missing)
  --config FILE     JSON file merged over config/default.json (several: each over the ones before)
  --encrypt         wrap every message with AES (key and IV from the config)
  --no-encrypt      plain messages even if the config says otherwise
  --maintenance     start in maintenance mode
  --stop-games      start with games stopped
  --log-level L     error, warn, info or debug
  --time-scale X    multiply every wait of the tables by X (tests use e.g. 0.05)
  --bench           also serve the benchmark requests benchEcho and benchStream
  --help            this text`;

// The flags as node:util's parseArgs reads them ("--port 3210" or "--port=3210"), applied in the order
// given, so the last of --encrypt / --no-encrypt wins.
const flagOptions = {
  port: { type: 'string' },
  'data-dir': { type: 'string' },
  config: { type: 'string' },
  'log-level': { type: 'string' },
  'time-scale': { type: 'string' },
  encrypt: { type: 'boolean' },
  'no-encrypt': { type: 'boolean' },
  maintenance: { type: 'boolean' },
  'stop-games': { type: 'boolean' },
  bench: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
};

const flagSetters = {
  port(flags, text) {
    if (!/^\d{1,5}$/.test(text)) throw new ConfigError(`--port wants a number, got "${text}"`);
    flags.port = Number(text);
  },
  'data-dir': (flags, text) => { flags.dataDir = path.resolve(text); },
  config: (flags, text) => { (flags.configFiles ??= []).push(path.resolve(text)); },
  'log-level': (flags, text) => { flags.logLevel = text; },
  'time-scale'(flags, text) {
    if (!/^\d+(\.\d+)?$/.test(text)) throw new ConfigError(`--time-scale wants a number, got "${text}"`);
    flags.timeScale = Number(text);
  },
  encrypt: (flags) => { flags.encrypt = true; },
  'no-encrypt': (flags) => { flags.encrypt = false; },
  maintenance: (flags) => { flags.maintenance = true; },
  'stop-games': (flags) => { flags.stopGames = true; },
  bench: (flags) => { flags.bench = true; },
  help: (flags) => { flags.help = true; },
};

export function parseArgs(argv) {
  // Not strict: the tokens say what is wrong, and the errors name the flag as the user typed it.
  const { tokens } = parseFlags({ args: argv, options: flagOptions, strict: false, allowPositionals: true, tokens: true });
  const flags = {};
  for (const token of tokens) {
    if (token.kind === 'option-terminator') continue;
    if (token.kind === 'positional' || !Object.hasOwn(flagOptions, token.name)) {
      throw new ConfigError(`unknown option "${token.kind === 'positional' ? token.value : token.rawName}"\n${usage}`);
    }
    const wantsValue = flagOptions[token.name].type === 'string';
    if (wantsValue && token.value === undefined) throw new ConfigError(`${token.rawName} needs a value`);
    if (!wantsValue && token.inlineValue) throw new ConfigError(`${token.rawName} takes no value`);
    flagSetters[token.name](flags, token.value);
  }
  return flags;
}

export { usage };

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Objects merge key by key; arrays and scalars replace.
export function deepMerge(base, over) {
  if (!isPlainObject(base) || !isPlainObject(over)) return structuredClone(over);
  const out = structuredClone(base);
  for (const [k, v] of Object.entries(over)) {
    out[k] = k in out ? deepMerge(out[k], v) : structuredClone(v);
  }
  return out;
}

function readJson(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    throw new ConfigError(`cannot read ${file}: ${e.message}`);
  }
  try {
    return JSON.parse(text);
  } catch (e) {
    throw new ConfigError(`${file} is not valid JSON: ${e.message}`);
  }
}

// Builds the effective configuration. `overrides` (an object) is merged last;
// tests use it instead of files.
export function loadConfig(flags = {}, overrides = undefined) {
  let cfg = readJson(defaultConfigPath);
  for (const file of flags.configFiles ?? []) cfg = deepMerge(cfg, readJson(file));
  if (overrides) cfg = deepMerge(cfg, overrides);

  if (flags.port !== undefined) cfg.port = flags.port;
  if (flags.logLevel !== undefined) cfg.logLevel = flags.logLevel;
  if (flags.encrypt !== undefined) cfg.encrypt = flags.encrypt;
  if (flags.maintenance) cfg.maintenance = { ...cfg.maintenance, on: true };
  if (flags.stopGames) cfg.games = { ...cfg.games, stopped: true };
  if (flags.timeScale !== undefined) cfg.tables = { ...cfg.tables, timeScale: flags.timeScale };
  // A relative dataDir in a file is relative to server/, flags are already absolute.
  cfg.dataDir = flags.dataDir ?? path.resolve(serverRoot, String(cfg.dataDir ?? 'data'));

  validateConfig(cfg);
  return cfg;
}

const idPattern = /^[A-Za-z0-9_.-]{1,40}$/;

export function validateConfig(cfg) {
  const problems = [];
  const need = (cond, text) => { if (!cond) problems.push(text); };
  const isCount = (v) => Number.isSafeInteger(v) && v >= 0;
  const isText = (v, max = 200) => typeof v === 'string' && v.length <= max;

  need(Number.isInteger(cfg.port) && cfg.port >= 0 && cfg.port <= 65535, 'port must be 0..65535');
  need(isText(cfg.dataDir, 4096) && cfg.dataDir.length > 0, 'dataDir must be a path');
  need(cfg.store === 'sqlite' || (isText(cfg.store, 1000) && /^postgres(ql)?:\/\/[^\s]+$/.test(cfg.store)),
    'store must be "sqlite" or a postgres:// address');
  need(Number.isInteger(cfg.commitEveryMs) && cfg.commitEveryMs >= 0 && cfg.commitEveryMs <= 50, 'commitEveryMs must be 0..50');
  need(typeof cfg.cluster?.enabled === 'boolean' && typeof cfg.cluster.leaseSeconds === 'number'
    && cfg.cluster.leaseSeconds >= 0.05 && cfg.cluster.leaseSeconds <= 600, 'cluster needs enabled (true/false) and leaseSeconds (0.05-600)');
  need(cfg.cluster?.redis === undefined || cfg.cluster.redis === '' || (isText(cfg.cluster.redis, 1000) && /^rediss?:\/\/\S+$/.test(cfg.cluster.redis)),
    'cluster.redis must be a redis:// address');
  need(isText(cfg.socketPath, 100) && cfg.socketPath.startsWith('/'), 'socketPath must start with /');
  need(Number.isInteger(cfg.maxPayloadBytes) && cfg.maxPayloadBytes >= 1024 && cfg.maxPayloadBytes <= 16 << 20,
    'maxPayloadBytes must be 1024..16777216');
  need(['error', 'warn', 'info', 'debug'].includes(cfg.logLevel), 'logLevel must be error, warn, info or debug');

  need(isPlainObject(cfg.startingBalances) && isCount(cfg.startingBalances.chips) && isCount(cfg.startingBalances.diamonds),
    'startingBalances needs whole chips and diamonds >= 0');
  need(isPlainObject(cfg.dailyReward) && isCount(cfg.dailyReward.chips) && Number.isInteger(cfg.dailyReward.intervalSeconds)
    && cfg.dailyReward.intervalSeconds > 0, 'dailyReward needs chips >= 0 and intervalSeconds > 0');
  need(isPlainObject(cfg.videoReward) && isCount(cfg.videoReward.chips) && isCount(cfg.videoReward.perDay)
    && isCount(cfg.videoReward.minIntervalSeconds), 'videoReward needs chips, perDay and minIntervalSeconds >= 0');

  const ids = new Set();
  need(Array.isArray(cfg.tableOffers) && cfg.tableOffers.every((t) => isPlainObject(t) && idPattern.test(t._id ?? '')
    && [2, 3, 4].includes(t.ms) && isCount(t.tblBootedAmount) && !ids.has(t._id) && ids.add(t._id)),
  'tableOffers: each needs a unique _id, ms 2/3/4 and a whole tblBootedAmount');
  need(Array.isArray(cfg.privateBet) && cfg.privateBet.every(isCount), 'privateBet must be whole amounts');
  need(Array.isArray(cfg.levels) && cfg.levels.length > 0 && cfg.levels.every((l, i) => isPlainObject(l) && l.level === i
    && Number.isInteger(l.endExp) && l.endExp > 0 && isCount(l.chips ?? 0) && isCount(l.diamonds ?? 0)),
  'levels: entry n needs level n, endExp > 0, whole chips/diamonds');
  const offerIds = new Set();
  need(Array.isArray(cfg.exchangeOffers) && cfg.exchangeOffers.every((o) => isPlainObject(o) && idPattern.test(o._id ?? '')
    && isText(o.name ?? '', 60) && Number.isSafeInteger(o.chips) && o.chips > 0 && Number.isSafeInteger(o.diamonds)
    && o.diamonds > 0 && !offerIds.has(o._id) && offerIds.add(o._id)),
  'exchangeOffers: each needs a unique _id, a name and chips/diamonds > 0');

  // Events: UTC start before end, a ladder whose gift n is due at n wins, attempts before gems are asked.
  const eventIds = new Set();
  const isUtc = (v) => typeof v === 'string' && /^\d{4}-\d\d-\d\dT\d\d:\d\d(:\d\d(\.\d+)?)?Z$/.test(v) && Number.isFinite(Date.parse(v));
  need(Array.isArray(cfg.events) && cfg.events.every((e) => isPlainObject(e) && idPattern.test(e.event_id ?? '')
    && !eventIds.has(e.event_id) && eventIds.add(e.event_id)
    && isText(e.event_name, 60) && e.event_name.length > 0 && isText(e.description, 500)
    && isUtc(e.start) && isUtc(e.end) && Date.parse(e.start) < Date.parse(e.end)
    && (e.repeatDays === undefined || (Number.isInteger(e.repeatDays) && e.repeatDays >= 1 && e.repeatDays <= 366))
    && [2, 3, 4].includes(e.seats) && Number.isInteger(e.attempts) && e.attempts >= 1 && e.attempts <= 100 && isCount(e.diamonds)
    && Array.isArray(e.gifts) && e.gifts.length >= 1 && e.gifts.length <= 100
    && e.gifts.every((g, i) => isPlainObject(g) && g.level === i + 1 && isCount(g.chips ?? 0) && isCount(g.diamonds ?? 0)
      && (g.chips ?? 0) + (g.diamonds ?? 0) > 0)),
  'events: each needs a unique event_id, event_name, description, start < end (UTC, e.g. 2026-01-01T00:00:00Z), repeatDays 1..366 if any, '
    + 'seats 2/3/4, attempts 1..100, a diamonds price, and gifts where gift n has level n and some chips or diamonds');

  const tb = cfg.tables;
  const isSeconds = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0 && v <= 86400;
  const isRange = (v) => Array.isArray(v) && v.length === 2 && v.every(isSeconds) && v[0] <= v[1];
  need(isPlainObject(tb) && typeof tb.timeScale === 'number' && tb.timeScale > 0 && tb.timeScale <= 100
    && ['botWaitSeconds', 'turnGraceSeconds', 'startCountdownSeconds', 'noMovePauseSeconds', 'autoMovePauseSeconds',
      'afterMovePauseSeconds', 'stepSeconds', 'nextGameSeconds', 'rejoinWaitSeconds', 'chatIntervalSeconds',
      'abandonedGraceSeconds'].every((k) => isSeconds(tb[k]))
    && isSeconds(tb.userTurnTimer) && tb.userTurnTimer > 0
    && isRange(tb.botRollSeconds) && isRange(tb.botMoveSeconds)
    && Number.isInteger(tb.maxAutoTurns) && tb.maxAutoTurns > 0 && isCount(tb.botChips)
    && (tb.testDice === undefined || typeof tb.testDice === 'boolean')
    && Array.isArray(tb.botNames) && tb.botNames.length > 0 && tb.botNames.every((n) => isText(n, 20) && n.length > 0)
    && isPlainObject(tb.payout) && ['2', '3', '4'].every((k) => Array.isArray(tb.payout[k]) && tb.payout[k].length < Number(k)
      && tb.payout[k].every((x) => typeof x === 'number' && x >= 0) && tb.payout[k].reduce((a, b) => a + b, 0) <= 100),
  'tables: timeScale (0..100], times in seconds >= 0, userTurnTimer > 0, [min, max] bot pauses, maxAutoTurns > 0, '
    + 'testDice true or false, bot names, and a payout per seat count of fewer ranks than seats summing to at most 100');
  // A die that breaks the commitment on purpose, so the client's tests can show it is caught; test servers only.
  need(!isPlainObject(tb) || tb.cheatDiceAtRoll === undefined
    || (Number.isSafeInteger(tb.cheatDiceAtRoll) && tb.cheatDiceAtRoll >= 1 && tb.testDice === true),
  'tables.cheatDiceAtRoll must be a roll number >= 1, and only with "testDice": true');

  need(isPlainObject(cfg.social) && isSeconds(cfg.social.statusGraceSeconds) && isSeconds(cfg.social.inviteIntervalSeconds),
    'social needs statusGraceSeconds and inviteIntervalSeconds (seconds >= 0)');
  need(isPlainObject(cfg.push) && isSeconds(cfg.push.keepAliveSeconds) && cfg.push.keepAliveSeconds > 0
    && Number.isInteger(cfg.push.maxPendingPerDevice) && cfg.push.maxPendingPerDevice > 0,
  'push needs keepAliveSeconds > 0 and a whole maxPendingPerDevice > 0');
  const lim = cfg.limits;
  need(isPlainObject(lim) && ['roomCodes', 'newProfiles', 'deviceSecrets'].every((k) => isPlainObject(lim[k])
    && ['perAccount', 'perConnection', 'perAddress'].every((s) => lim[k][s] === undefined || isCount(lim[k][s]))
    && typeof lim[k].windowSeconds === 'number' && lim[k].windowSeconds > 0 && lim[k].windowSeconds <= 86400
    && typeof lim[k].maxPauseSeconds === 'number' && lim[k].maxPauseSeconds >= 0 && lim[k].maxPauseSeconds <= 7 * 86400),
  'limits: roomCodes, newProfiles and deviceSecrets each need whole perAccount/perConnection/perAddress counts '
    + '(0 for none), windowSeconds (0, 86400] and maxPauseSeconds [0, 604800]');

  need(isPlainObject(cfg.appVersions) && isText(cfg.appVersions.av, 40) && isText(cfg.appVersions.iv, 40),
    'appVersions needs av and iv texts');
  need(isText(cfg.minGameVersion, 40) && (cfg.minGameVersion === '' || /^\d+(\.\d+)*$/.test(cfg.minGameVersion)),
    'minGameVersion must be empty or dotted numbers');
  need(isText(cfg.updateUrl, 500) && (cfg.updateUrl === '' || /^https?:\/\//.test(cfg.updateUrl)),
    'updateUrl must be empty or an http(s) address');
  need(cfg.isPaytm === 0 || cfg.isPaytm === 1, 'isPaytm must be 0 or 1');
  need(isPlainObject(cfg.withdrawal) && Number.isSafeInteger(cfg.withdrawal.maxPerRequest) && cfg.withdrawal.maxPerRequest > 0
    && Number.isSafeInteger(cfg.withdrawal.maxPerDay) && cfg.withdrawal.maxPerDay >= cfg.withdrawal.maxPerRequest,
  'withdrawal needs maxPerRequest > 0 and maxPerDay >= maxPerRequest');
  need(isText(cfg.depositPageUrl, 60) && /^\/[a-z][a-z0-9-]*$/.test(cfg.depositPageUrl)
    && !['/ping', '/privacy', '/pictures', '/fb', '/graph', '/admin', cfg.socketPath].includes(cfg.depositPageUrl),
  'depositPageUrl must be a path of its own on this server, like /deposit');
  const dp = cfg.deposit;
  need(isPlainObject(dp) && Number.isSafeInteger(dp.minAmount) && dp.minAmount > 0 && Number.isSafeInteger(dp.maxAmount)
    && dp.maxAmount >= dp.minAmount && dp.maxAmount < 1e9 && Number.isInteger(dp.formMinutes) && dp.formMinutes > 0,
  'deposit needs minAmount > 0, maxAmount >= minAmount (below 1e9) and formMinutes > 0');

  need(typeof cfg.encrypt === 'boolean', 'encrypt must be true or false');
  const keyOk = isPlainObject(cfg.aes) && typeof cfg.aes.key === 'string' && /^[\x20-\x7e]*$/.test(cfg.aes.key)
    && [16, 24, 32].includes(cfg.aes.key.length);
  const ivOk = isPlainObject(cfg.aes) && typeof cfg.aes.iv === 'string' && /^[\x20-\x7e]{16}$/.test(cfg.aes.iv);
  // The key only matters when the wrapper is on; a broken one is still reported then.
  if (cfg.encrypt) {
    need(keyOk, 'aes.key must be 16, 24 or 32 ASCII characters');
    need(ivOk, 'aes.iv must be 16 ASCII characters');
  }

  need(isText(cfg.adminToken, 200) && (cfg.adminToken === '' || cfg.adminToken.length >= 16),
    'adminToken must be empty (a random one is made) or at least 16 characters');
  need(isPlainObject(cfg.maintenance) && typeof cfg.maintenance.on === 'boolean' && isText(cfg.maintenance.message, 500),
    'maintenance needs on (bool) and message');
  need(isPlainObject(cfg.games) && typeof cfg.games.stopped === 'boolean' && isText(cfg.games.message, 500),
    'games needs stopped (bool) and message');

  const fb = cfg.facebook;
  need(isPlainObject(fb) && typeof fb.requireToken === 'boolean' && Number.isInteger(fb.tokenLifetimeSeconds)
    && fb.tokenLifetimeSeconds > 0 && Array.isArray(fb.testUsers) && fb.testUsers.length > 0
    && fb.testUsers.every((u) => isPlainObject(u) && /^\d{1,30}$/.test(u.id ?? '') && isText(u.name, 60) && u.name.length > 0),
  'facebook needs requireToken, tokenLifetimeSeconds and testUsers with numeric ids and names');

  problems.push(...adsConfigProblems(cfg.ads));

  if (problems.length) throw new ConfigError(`bad configuration:\n  ${problems.join('\n  ')}`);
}
