// Accounts, balances and friends in one SQLite file. Every change of a balance
// is a single conditional UPDATE or a transaction, so two requests can never
// spend the same gems twice.
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { Worker } from 'node:worker_threads';
import Database from 'better-sqlite3';
import { openPostgres } from './store/postgres.js';

const schemaVersion = 8;

// Running tables (their whole state as JSON, written with every change) and the house's take.
const tablesSchema = `
CREATE TABLE game_tables (
  id          TEXT PRIMARY KEY,
  code        TEXT UNIQUE,
  state       TEXT NOT NULL,
  updated_ms  INTEGER NOT NULL
);
CREATE TABLE house (
  id    INTEGER PRIMARY KEY CHECK (id = 1),
  take  INTEGER NOT NULL DEFAULT 0 CHECK (take >= 0)
);
INSERT INTO house (id, take) VALUES (1, 0);
`;

// When the server last knew it was running; a restart measures its outage from it.
const metaSchema = `
CREATE TABLE server_meta (
  id        INTEGER PRIMARY KEY CHECK (id = 1),
  alive_ms  INTEGER
);
INSERT INTO server_meta (id, alive_ms) VALUES (1, NULL);
`;

// Friend requests waiting for an answer, and the push service's devices and notifications (push/).
const socialSchema = `
CREATE TABLE friend_requests (
  from_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  to_id      INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_ms INTEGER NOT NULL,
  PRIMARY KEY (from_id, to_id)
);
CREATE TABLE push_devices (
  id               TEXT PRIMARY KEY,
  token_hash       TEXT NOT NULL,
  external_user_id TEXT,
  created_ms       INTEGER NOT NULL
);
CREATE INDEX push_devices_by_user ON push_devices (external_user_id);
CREATE TABLE push_notifications (
  id           TEXT NOT NULL,
  device_id    TEXT NOT NULL REFERENCES push_devices(id) ON DELETE CASCADE,
  title        TEXT NOT NULL,
  body         TEXT NOT NULL,
  data         TEXT,
  due_ms       INTEGER NOT NULL,
  created_ms   INTEGER NOT NULL,
  delivered_ms INTEGER,
  PRIMARY KEY (id, device_id)
);
CREATE INDEX push_pending ON push_notifications (device_id, due_ms) WHERE delivered_ms IS NULL;
`;

// Money that must add up (docs/money.md): a counter per term of the ledger, KYC details (sealed), withdrawal
// requests, the deposit page's one-time forms, and each player's progress in each event.
const moneySchema = `
CREATE TABLE money_ledger (
  term   TEXT PRIMARY KEY,
  coins  INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE kyc (
  user_id     INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  sealed      TEXT NOT NULL,
  has_bank    INTEGER NOT NULL,
  has_paytm   INTEGER NOT NULL,
  updated_ms  INTEGER NOT NULL
);
CREATE TABLE withdrawals (
  id          INTEGER PRIMARY KEY,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  amount      INTEGER NOT NULL CHECK (amount > 0),
  method      TEXT NOT NULL CHECK (method IN ('bank', 'paytm')),
  status      TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'approved', 'rejected')),
  created_ms  INTEGER NOT NULL,
  decided_ms  INTEGER
);
CREATE UNIQUE INDEX withdrawals_one_pending ON withdrawals (user_id) WHERE status = 'pending';
CREATE INDEX withdrawals_by_user ON withdrawals (user_id, created_ms);
CREATE TABLE deposit_forms (
  nonce_hash  TEXT PRIMARY KEY,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  amount      INTEGER NOT NULL CHECK (amount > 0),
  created_ms  INTEGER NOT NULL,
  used_ms     INTEGER
);
CREATE TABLE event_progress (
  user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  event_id   TEXT NOT NULL,
  level      INTEGER NOT NULL DEFAULT 0,
  attempts   INTEGER NOT NULL DEFAULT -1,
  collected  INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (user_id, event_id)
);
`;

// Several server processes on one database (cluster/leases.js): the processes, and which of them runs each
// table; a lease lapses unless its owner renews it, and `epoch` counts the owners a table has had.
const clusterSchema = `
CREATE TABLE cluster_nodes (
  id          TEXT PRIMARY KEY,
  address     TEXT NOT NULL,
  started_ms  INTEGER NOT NULL,
  alive_ms    INTEGER NOT NULL
);
CREATE TABLE table_leases (
  table_id    TEXT PRIMARY KEY,
  owner       TEXT NOT NULL,
  epoch       INTEGER NOT NULL DEFAULT 1,
  expires_ms  INTEGER NOT NULL
);
CREATE INDEX table_leases_by_owner ON table_leases (owner);
`;

// A public table open to players, findable by every process of a cluster (cluster/routing.js): its offer
// ("ms:bv", or "event:<id>:<ms>"), NULL once it is not open, and its free seats; written with its state when
// they change. Only the open tables are in the index, so a running table's saves never touch it.
const offersSchema = `
ALTER TABLE game_tables ADD COLUMN offer TEXT;
ALTER TABLE game_tables ADD COLUMN seats_free INTEGER NOT NULL DEFAULT 0;
CREATE INDEX game_tables_offer ON game_tables (offer) WHERE offer IS NOT NULL;
`;

const schema = `
CREATE TABLE users (
  id              INTEGER PRIMARY KEY,
  oid             TEXT NOT NULL UNIQUE,
  user_id         TEXT NOT NULL UNIQUE,
  player_id       TEXT NOT NULL UNIQUE,
  is_facebook     INTEGER NOT NULL DEFAULT 0,
  user_name       TEXT NOT NULL,
  user_name_key   TEXT UNIQUE,
  first_name      TEXT NOT NULL DEFAULT '',
  last_name       TEXT NOT NULL DEFAULT '',
  email           TEXT NOT NULL DEFAULT '',
  email_key       TEXT UNIQUE,
  mobile          TEXT NOT NULL DEFAULT '',
  password_hash   TEXT,
  level           INTEGER NOT NULL DEFAULT 0,
  exp             INTEGER NOT NULL DEFAULT 0,
  total_games     INTEGER NOT NULL DEFAULT 0,
  won_games       INTEGER NOT NULL DEFAULT 0,
  lost_games      INTEGER NOT NULL DEFAULT 0,
  chips           INTEGER NOT NULL DEFAULT 0 CHECK (chips >= 0),
  diamonds        INTEGER NOT NULL DEFAULT 0 CHECK (diamonds >= 0),
  country         TEXT NOT NULL DEFAULT 'in',
  is_game_reg     INTEGER NOT NULL DEFAULT 0,
  last_daily_ms   INTEGER,
  video_day       TEXT NOT NULL DEFAULT '',
  video_count     INTEGER NOT NULL DEFAULT 0,
  last_video_ms   INTEGER,
  tbid            TEXT,
  device_id       TEXT NOT NULL DEFAULT '',
  device_secret   TEXT,
  is_bot          INTEGER NOT NULL DEFAULT 0,
  pw_tries        INTEGER NOT NULL DEFAULT 0,
  pw_tries_ms     INTEGER,
  created_ms      INTEGER NOT NULL,
  last_login_ms   INTEGER NOT NULL
);
-- A closing table clears its players' tbid; without the index that is a scan of every player.
CREATE INDEX users_tbid ON users(tbid);
CREATE TABLE friends (
  user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  friend_id  INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_ms INTEGER NOT NULL,
  PRIMARY KEY (user_id, friend_id)
);
${tablesSchema}
${metaSchema}
${socialSchema}
${moneySchema}
${clusterSchema}
${offersSchema}
`;

const migrations = {
  1: `ALTER TABLE users ADD COLUMN device_secret TEXT;
      ALTER TABLE users ADD COLUMN is_bot INTEGER NOT NULL DEFAULT 0;
      ${tablesSchema}`,
  2: `ALTER TABLE users ADD COLUMN total_games INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE users ADD COLUMN won_games INTEGER NOT NULL DEFAULT 0;
      ${metaSchema}`,
  // Every game counted so far that was not won was lost.
  3: `ALTER TABLE users ADD COLUMN lost_games INTEGER NOT NULL DEFAULT 0;
      UPDATE users SET lost_games = total_games - won_games;
      ${socialSchema}`,
  // The coins already there when the ledger begins are its opening term.
  4: `${moneySchema}
      INSERT INTO money_ledger (term, coins) SELECT 'opening', (SELECT COALESCE(SUM(chips), 0) FROM users)
        + (SELECT COALESCE(SUM(json_extract(state, '$.pot')), 0) FROM game_tables) + (SELECT take FROM house WHERE id = 1);`,
  // Password-change attempts, counted before each check; the players of a table found without a scan.
  5: `ALTER TABLE users ADD COLUMN pw_tries INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE users ADD COLUMN pw_tries_ms INTEGER;
      CREATE INDEX IF NOT EXISTS users_tbid ON users(tbid);`,
  6: clusterSchema,
  7: offersSchema,
};

export class StoreError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

// Postgres keeps the schema's version in a table of its own; a new database gets the whole schema, an older
// one the migrations after its version, each in the dialect of dialect.js. Several processes may start at
// once: the first to take the lock migrates, the others then find the version current.
function migratePostgres(db) {
  db.transaction(() => {
    db.prepare('SELECT pg_advisory_xact_lock(727001)').get();
    db.exec('CREATE TABLE IF NOT EXISTS schema_version (id BIGINT PRIMARY KEY CHECK (id = 1), version BIGINT NOT NULL)');
    const version = db.prepare('SELECT version FROM schema_version WHERE id = 1').get()?.version ?? 0;
    if (version > schemaVersion) throw new Error(`database version ${version} is newer than this server (${schemaVersion})`);
    if (version === 0) db.exec(db.schemaScript(schema));
    else for (let v = version; v < schemaVersion; v++) db.exec(db.schemaScript(migrations[v]));
    db.prepare(`INSERT INTO schema_version (id, version) VALUES (1, ?)
      ON CONFLICT (id) DO UPDATE SET version = excluded.version`).run(schemaVersion);
  })();
}

// `url`: a postgres:// address keeps everything in Postgres instead of the SQLite file (store/postgres.js);
// the statements, transactions and group commit below are the same for both.
// `commitEveryMs`: a group stays open that long (on `clock`) before its COMMIT, so the steps of several
// turns share one; 0 commits at the end of every event-loop turn.
// `walRestartFrames`: how long the log may grow before the game loop helps it start over (4096 pages, 16 MiB).
export function openStore(dataDir, { log = null, url = null, commitEveryMs = 0, clock = null, walRestartFrames = 4096,
  checkpointMs = 500 } = {}) {
  fs.mkdirSync(dataDir, { recursive: true });
  const file = path.join(dataDir, 'marigold.sqlite');
  const db = url ? openPostgres(url, { dataDir }) : new Database(file);
  let checkpointer = null;
  const groupSteps = url ? 64 : Infinity;
  let walTooLong = false; // the checkpointer found the log long: see restartWal
  if (url) {
    try {
      migratePostgres(db);
    } catch (e) {
      db.close();
      throw e;
    }
  } else {
    db.pragma('journal_mode = WAL');
    db.pragma('synchronous = NORMAL');
    db.pragma('foreign_keys = ON');
    db.pragma('busy_timeout = 2000');
    // Every account and table is read and written all the time: kept in SQLite's own cache (64 MiB, about
    // 50 000 players and 10 000 tables) rather than read back from the file's pages on every miss.
    db.pragma('cache_size = -65536');

    const version = db.pragma('user_version', { simple: true });
    if (version === 0) {
      db.exec(`BEGIN; ${schema} PRAGMA user_version = ${schemaVersion}; COMMIT;`);
    } else if (version < schemaVersion) {
      for (let v = version; v < schemaVersion; v++) db.exec(`BEGIN; ${migrations[v]} PRAGMA user_version = ${v + 1}; COMMIT;`);
    } else if (version !== schemaVersion) {
      db.close();
      throw new Error(`database version ${version} is newer than this server (${schemaVersion})`);
    }

    // Checkpoints run on their own thread (checkpointer.js) instead of inside a commit of the game loop.
    db.pragma('wal_autocheckpoint = 0');
    // A log that started over is cut back to this size at its next commit.
    db.pragma(`journal_size_limit = ${walRestartFrames * 4096}`);
    checkpointer = new Worker(new URL('./checkpointer.js', import.meta.url),
      { workerData: { file, intervalMs: checkpointMs, restartFrames: walRestartFrames } });
    checkpointer.on('message', (m) => { if (m === 'long') walTooLong = true; });
    checkpointer.unref();
  }

  const q = {
    byId: db.prepare('SELECT * FROM users WHERE id = ?'),
    byPlayerId: db.prepare('SELECT * FROM users WHERE player_id = ?'),
    byOid: db.prepare('SELECT * FROM users WHERE oid = ?'),
    byUserNameKey: db.prepare('SELECT * FROM users WHERE user_name_key = ?'),
    byEmailKey: db.prepare('SELECT id FROM users WHERE email_key = ?'),
    insert: db.prepare(`INSERT INTO users (oid, user_id, player_id, is_facebook, user_name, first_name, last_name,
      chips, diamonds, device_id, created_ms, last_login_ms)
      VALUES (@oid, @userIdTmp, @playerId, @isFacebook, @userName, @firstName, @lastName,
      @chips, @diamonds, @deviceId, @now, @now)`),
    setUserId: db.prepare('UPDATE users SET user_id = ?, user_name = CASE WHEN user_name = \'\' THEN ? ELSE user_name END WHERE id = ?'),
    touchLogin: db.prepare('UPDATE users SET last_login_ms = ?, device_id = ? WHERE id = ?'),
    setFacebookName: db.prepare('UPDATE users SET user_name = ?, first_name = ?, last_name = ? WHERE id = ?'),
    register: db.prepare(`UPDATE users SET user_name = @userName, user_name_key = @userNameKey, first_name = @firstName,
      last_name = @lastName, email = @email, email_key = @emailKey, mobile = @mobile, password_hash = @passwordHash,
      is_game_reg = 1 WHERE id = @id`),
    setPassword: db.prepare('UPDATE users SET password_hash = ?, pw_tries = 0, pw_tries_ms = NULL WHERE id = ?'),
    // One attempt claimed in one statement, so that requests in flight together cannot all read the same
    // count: refused (no row changed) once `max` attempts fall within the window; a window that has passed
    // (or a clock that went back) starts over.
    claimPasswordTry: db.prepare(`UPDATE users SET
      pw_tries = CASE WHEN pw_tries_ms IS NULL OR @now - pw_tries_ms >= @windowMs OR @now < pw_tries_ms THEN 1 ELSE pw_tries + 1 END,
      pw_tries_ms = CASE WHEN pw_tries_ms IS NULL OR @now - pw_tries_ms >= @windowMs OR @now < pw_tries_ms THEN @now ELSE pw_tries_ms END
      WHERE id = @id AND NOT (pw_tries_ms IS NOT NULL AND @now - pw_tries_ms < @windowMs AND @now >= pw_tries_ms
        AND pw_tries >= @max)`),
    clearPasswordTries: db.prepare('UPDATE users SET pw_tries = 0, pw_tries_ms = NULL WHERE id = ?'),
    addChips: db.prepare('UPDATE users SET chips = chips + ? WHERE id = ?'),
    exchange: db.prepare('UPDATE users SET diamonds = diamonds - @cost, chips = chips + @chips WHERE id = @id AND diamonds >= @cost'),
    resetDaily: db.prepare('UPDATE users SET last_daily_ms = ? WHERE id = ?'),
    daily: db.prepare('UPDATE users SET chips = chips + @chips, last_daily_ms = @now WHERE id = @id'),
    video: db.prepare(`UPDATE users SET chips = chips + @chips, video_day = @day, video_count = @count,
      last_video_ms = @now WHERE id = @id`),
    friends: db.prepare(`SELECT u.* FROM friends f JOIN users u ON u.id = f.friend_id
      WHERE f.user_id = ? ORDER BY f.created_ms, u.id`),
    addFriend: db.prepare('INSERT OR IGNORE INTO friends (user_id, friend_id, created_ms) VALUES (?, ?, ?)'),
    isFriend: db.prepare('SELECT 1 FROM friends WHERE user_id = ? AND friend_id = ?'),
    dropFriend: db.prepare('DELETE FROM friends WHERE (user_id = @a AND friend_id = @b) OR (user_id = @b AND friend_id = @a)'),
    hasRequest: db.prepare('SELECT 1 FROM friend_requests WHERE from_id = ? AND to_id = ?'),
    addRequest: db.prepare('INSERT OR IGNORE INTO friend_requests (from_id, to_id, created_ms) VALUES (?, ?, ?)'),
    dropRequests: db.prepare('DELETE FROM friend_requests WHERE (from_id = @a AND to_id = @b) OR (from_id = @b AND to_id = @a)'),
    dropRequest: db.prepare('DELETE FROM friend_requests WHERE from_id = ? AND to_id = ?'),
    requestsTo: db.prepare(`SELECT u.* FROM friend_requests r JOIN users u ON u.id = r.from_id
      WHERE r.to_id = ? ORDER BY r.created_ms, u.id LIMIT 20`),
    setTable: db.prepare('UPDATE users SET tbid = ? WHERE id = ?'),
    setDeviceSecret: db.prepare('UPDATE users SET device_secret = ? WHERE id = ? AND device_secret IS NULL'),
    bots: db.prepare('SELECT * FROM users WHERE is_bot = 1 ORDER BY id'),
    // Several processes on one database: a bot is seated by one of them, a room code used by one table.
    claimBot: db.prepare('UPDATE users SET tbid = ? WHERE id = ? AND is_bot = 1 AND tbid IS NULL'),
    codeTaken: db.prepare('SELECT 1 AS taken FROM game_tables WHERE code = ?'),
    claimCode: db.prepare("INSERT INTO game_tables (id, code, state, updated_ms) VALUES (?, ?, '{}', ?) ON CONFLICT DO NOTHING"),
    markBot: db.prepare('UPDATE users SET is_bot = 1 WHERE id = ?'),
    charge: db.prepare('UPDATE users SET chips = chips - @amount WHERE id = @id AND chips >= @amount'),
    addHouse: db.prepare('UPDATE house SET take = take + ? WHERE id = 1'),
    house: db.prepare('SELECT take FROM house WHERE id = 1'),
    saveTable: db.prepare(`INSERT INTO game_tables (id, code, state, updated_ms) VALUES (@id, @code, @state, @now)
      ON CONFLICT(id) DO UPDATE SET code = excluded.code, state = excluded.state, updated_ms = excluded.updated_ms`),
    saveListedTable: db.prepare(`INSERT INTO game_tables (id, code, state, updated_ms, offer, seats_free)
      VALUES (@id, @code, @state, @now, @offer, @free)
      ON CONFLICT(id) DO UPDATE SET code = excluded.code, state = excluded.state, updated_ms = excluded.updated_ms,
        offer = excluded.offer, seats_free = excluded.seats_free`),
    deleteTable: db.prepare('DELETE FROM game_tables WHERE id = ?'),
    tables: db.prepare('SELECT id, state, updated_ms FROM game_tables ORDER BY rowid'),
    table: db.prepare('SELECT id, state, updated_ms FROM game_tables WHERE id = ?'),
    recordGame: db.prepare(`UPDATE users SET level = @level, exp = @exp, chips = chips + @chips,
      diamonds = diamonds + @diamonds, total_games = total_games + 1, won_games = won_games + @won, lost_games = lost_games + 1 - @won WHERE id = @id`),
    setAlive: db.prepare('UPDATE server_meta SET alive_ms = ? WHERE id = 1'),
    aliveAt: db.prepare('SELECT alive_ms FROM server_meta WHERE id = 1'),
    totals: db.prepare(`SELECT (SELECT COALESCE(SUM(chips), 0) FROM users) AS balances,
      (SELECT COALESCE(SUM(json_extract(state, '$.pot')), 0) FROM game_tables) AS pots,
      (SELECT take FROM house WHERE id = 1) AS house`),
    clearTables: db.prepare('UPDATE users SET tbid = NULL WHERE tbid = ?'),
    ledger: db.prepare(`INSERT INTO money_ledger (term, coins) VALUES (?, ?)
      ON CONFLICT(term) DO UPDATE SET coins = coins + excluded.coins`),
    ledgerTerms: db.prepare('SELECT term, coins FROM money_ledger ORDER BY term'),
  };

  // Every coin that enters or leaves the game is counted under its term in the transaction that moves it.
  const countCoins = (term, coins) => { if (coins !== 0) q.ledger.run(term, coins); };

  const newOid = () => crypto.randomBytes(12).toString('hex');

  // Runs fn inside one transaction, or in a savepoint of the open one: a throw takes back fn's writes only.
  const inTransaction = db.transaction((fn) => fn());

  // Group commit. The table steps of one event-loop turn write into one open transaction, each step in
  // its own savepoint (so a step that fails takes back only its own writes and throws to its caller, as
  // alone), and the turn ends with one COMMIT. Nothing may be seen before its change is committed, so
  // while a group is open every send is held (afterCommit) and goes out, in order, once the COMMIT
  // holds; a COMMIT that fails writes nothing, runs the undo steps (the tables in memory go back to the
  // committed ones) and each held item's `failed` instead.
  let group = null; // { after: [[ok, failed]], undo: [fn] }
  // A table saved in the open group is written once, as its last state, just before the COMMIT: a table
  // stepping several times in one turn is turned into JSON and written once. id -> [code, state, now].
  const pendingSaves = new Map();
  // What each save in the group replaced, so that a step that fails takes back its own saves too.
  const saveJournal = []; // [id, the entry before, or undefined]
  let flushQueued = false;
  let depth = 0; // steps running inside the group: no COMMIT in the middle of one
  let releasing = false; // a group's held items are running
  const released = []; // run after each group's held items

  // Also before a read of the stored tables; never in the middle of a step, whose savepoint would take
  // the earlier steps' saves back with its own if it failed.
  function writePendingSaves() {
    if (depth > 0 && group) return;
    // On Postgres they go out with what follows (the COMMIT, a read) in one trip: a failure fails the group.
    const write = () => {
      for (const [id, [code, state, now, listing]] of pendingSaves) writeSave(id, code, state, now, listing);
    };
    if (db.batched) db.batched(write);
    else write();
    pendingSaves.clear();
    saveJournal.length = 0;
  }

  // Right after a COMMIT, the frames the checkpointer has not copied yet are those of the last few commits:
  // copied here, every frame is in the file, so the next transaction starts the log over from its beginning
  // (else it grows without end on a busy server). Busy when the checkpointer is at it: the next commit tries.
  function restartWal() {
    if (!walTooLong || db.inTransaction) return;
    try {
      const [{ busy }] = db.pragma('wal_checkpoint(PASSIVE)');
      walTooLong = busy !== 0;
    } catch (e) {
      walTooLong = false;
      log?.warn('store', `checkpoint failed: ${e.message}`);
    }
  }

  function flush() {
    if (!group || depth > 0) return true;
    const g = group;
    group = null;
    let error = null;
    try {
      // Rolled back by SQLite on its own: the saves must not be written outside of it.
      if (!db.inTransaction) throw new Error('the transaction was rolled back');
      writePendingSaves();
      db.exec('COMMIT');
    } catch (e) {
      pendingSaves.clear();
      saveJournal.length = 0;
      error = e;
      if (db.inTransaction) db.exec('ROLLBACK');
    }
    if (error) log?.error('store', `the turn's writes were not committed: ${error.message}`);
    if (error) for (let i = g.undo.length - 1; i >= 0; i--) guarded(g.undo[i]);
    releasing = true;
    try {
      for (const [ok, failed] of g.after) guarded(error ? failed : ok);
    } finally {
      releasing = false;
      for (const fn of released) guarded(fn);
    }
    // After the sends, which need not wait for it.
    if (!error) restartWal();
    return error === null;
  }

  function guarded(fn) {
    if (!fn) return;
    try {
      fn();
    } catch (e) {
      log?.error('store', `after a group commit: ${e.stack ?? e}`);
    }
  }

  // `savepoint: false` is for a fn whose only writes are saveTable and deleteTable of tables saved in this
  // group (nothing there can fail before the COMMIT), which then needs no savepoint of its own.
  function inGroup(fn, { savepoint = true } = {}) {
    // SQLite rolled the open transaction back on its own (a full disk, say): that group has failed.
    if (group && !db.inTransaction) flush();
    if (!group) {
      db.exec('BEGIN');
      group = { after: [], undo: [], steps: 0 };
      if (!flushQueued) {
        flushQueued = true;
        const commitNow = () => { flushQueued = false; flush(); };
        if (commitEveryMs > 0) (clock ? clock.setTimer(commitNow, commitEveryMs) : setTimeout(commitNow, commitEveryMs));
        else setImmediate(commitNow);
      }
    }
    depth++;
    const mark = saveJournal.length;
    try {
      return savepoint ? inTransaction(fn) : fn();
    } catch (e) {
      while (saveJournal.length > mark) {
        const [id, before] = saveJournal.pop();
        if (before === undefined) pendingSaves.delete(id);
        else pendingSaves.set(id, before);
      }
      throw e;
    } finally {
      depth--;
      // Postgres keeps every version of a row a transaction rewrote until it commits, and each rewrite walks
      // them: a turn of many steps commits every groupSteps of them instead of once.
      if (group && ++group.steps >= groupSteps && depth === 0) flush();
    }
  }

  // Until the group commits, a saved state must stay as it was saved: the tables' steps never change a
  // state they were given, they return a new one. `listing`: [offer, free seats] when they changed
  // (offersSchema); without it the stored ones stay, also those of an earlier save in the group.
  function saveTable(id, code, state, now, listing = undefined) {
    if (group && depth > 0) {
      const before = pendingSaves.get(id);
      saveJournal.push([id, before]);
      pendingSaves.set(id, [code, state, now, listing ?? before?.[3]]);
      return;
    }
    writeSave(id, code, state, now, listing);
  }

  function writeSave(id, code, state, now, listing) {
    if (listing) q.saveListedTable.run({ id, code, state: JSON.stringify(state), now, offer: listing[0], free: listing[1] });
    else q.saveTable.run({ id, code, state: JSON.stringify(state), now });
  }

  const createUser = db.transaction((u) => {
    const info = q.insert.run({ ...u, oid: newOid(), userIdTmp: `tmp-${newOid()}`, isFacebook: u.isFacebook ? 1 : 0 });
    const id = Number(info.lastInsertRowid);
    const userId = String(100000 + id);
    q.setUserId.run(userId, `Guest${userId}`, id);
    countCoins(u.grant ?? 'signup', u.chips);
    return q.byId.get(id);
  });

  return {
    db,
    async close() {
      flush();
      if (!checkpointer) {
        db.close();
        return;
      }
      checkpointer.postMessage('stop');
      checkpointer.ref();
      await new Promise((resolve) => {
        checkpointer.on('message', (m) => { if (m === 'stopped') resolve(); });
        checkpointer.once('exit', resolve);
        checkpointer.once('error', resolve);
      });
      await checkpointer.terminate();
      db.pragma('wal_checkpoint(TRUNCATE)');
      db.close();
    },
    getById: (id) => q.byId.get(id),
    findByPlayerId: (playerId) => q.byPlayerId.get(playerId),
    findByOid: (oid) => q.byOid.get(oid),
    findByUserName: (userName) => q.byUserNameKey.get(userName.toLowerCase()),

    // `user`: playerId, isFacebook, userName ('' makes a guest name), firstName, lastName, chips, diamonds, deviceId, now.
    createUser,

    touchLogin(id, now, deviceId) {
      q.touchLogin.run(now, deviceId, id);
    },

    setFacebookName(id, name) {
      const [first, ...rest] = name.split(' ');
      q.setFacebookName.run(name, first ?? '', rest.join(' '), id);
    },

    register: db.transaction((id, r) => {
      const userNameKey = r.userName.toLowerCase();
      const emailKey = r.email.toLowerCase();
      const holder = q.byUserNameKey.get(userNameKey);
      if (holder && holder.id !== id) throw new StoreError('userName', 'This username is already taken.');
      const mailHolder = q.byEmailKey.get(emailKey);
      if (mailHolder && mailHolder.id !== id) throw new StoreError('email', 'This email is already registered.');
      q.register.run({ ...r, id, userNameKey, emailKey });
      return q.byId.get(id);
    }),

    setPassword(id, hash) {
      q.setPassword.run(hash, id);
    },

    // Counts one password check of the player before it runs; false when `max` already fell in the window.
    claimPasswordTry: (id, now, max, windowMs) => q.claimPasswordTry.run({ id, now, max, windowMs }).changes === 1,
    clearPasswordTries: (id) => { q.clearPasswordTries.run(id); },

    addChips(id, chips) {
      q.addChips.run(chips, id);
      return q.byId.get(id);
    },

    // Gives `chips` for `cost` gems only if the gems are there; null when not.
    exchange: db.transaction((id, cost, chips) => {
      const info = q.exchange.run({ id, cost, chips });
      if (info.changes !== 1) return null;
      countCoins('exchange', chips);
      return q.byId.get(id);
    }),

    // Returns { granted, user, remainingMs }.
    claimDaily: db.transaction((id, now, intervalMs, chips) => {
      const user = q.byId.get(id);
      const last = user.last_daily_ms;
      if (last !== null && now < last) {
        // The clock went back: restart the wait from now rather than lock the reward until it catches up.
        q.resetDaily.run(now, id);
        return { granted: false, user, remainingMs: intervalMs };
      }
      if (last !== null && now - last < intervalMs) {
        return { granted: false, user, remainingMs: intervalMs - (now - last) };
      }
      q.daily.run({ id, now, chips });
      countCoins('daily', chips);
      return { granted: true, user: q.byId.get(id), remainingMs: intervalMs };
    }),

    // Returns { granted, user, reason }.
    claimVideo: db.transaction((id, now, day, perDay, minGapMs, chips) => {
      const user = q.byId.get(id);
      const count = user.video_day === day ? user.video_count : 0;
      if (count >= perDay) return { granted: false, user, reason: 'limit' };
      if (user.last_video_ms !== null && Math.abs(now - user.last_video_ms) < minGapMs) {
        return { granted: false, user, reason: 'tooSoon' };
      }
      q.video.run({ id, now, day, count: count + 1, chips });
      countCoins('video', chips);
      return { granted: true, user: q.byId.get(id) };
    }),

    friendsOf: (id) => q.friends.all(id),

    addFriendship: db.transaction((a, b, now) => {
      if (a === b) return;
      q.addFriend.run(a, b, now);
      q.addFriend.run(b, a, now);
    }),

    areFriends: (a, b) => q.isFriend.get(a, b) !== undefined,
    hasFriendRequest: (from, to) => q.hasRequest.get(from, to) !== undefined,
    addFriendRequest: (from, to, now) => { q.addRequest.run(from, to, now); },
    // Who waits for this player's answer, oldest first (at most 20).
    friendRequestsTo: (id) => q.requestsTo.all(id),
    // The request answered no; false when there was none.
    declineFriendRequest: (from, to) => q.dropRequest.run(from, to).changes === 1,
    // The request answered yes: both sides become friends and every request between them goes, in one
    // transaction; false (and nothing written) when there was no request.
    acceptFriendRequest: db.transaction((from, to, now) => {
      if (q.dropRequest.run(from, to).changes !== 1) return false;
      q.dropRequests.run({ a: from, b: to });
      q.addFriend.run(from, to, now);
      q.addFriend.run(to, from, now);
      return true;
    }),
    // Takes the friendship off both sides; false when they were not friends.
    removeFriendship: db.transaction((a, b) => {
      if (q.dropFriend.run({ a, b }).changes === 0) return false;
      q.dropRequests.run({ a, b });
      return true;
    }),

    setTable(id, tbid) {
      q.setTable.run(tbid, id);
    },

    // Runs fn inside one transaction (nested calls join the outer one).
    transaction: (fn) => inTransaction(fn),

    // fn's writes join this turn's group commit, in a savepoint of their own.
    inGroup,
    // Runs `ok` now, or once the open group is committed (`failed` instead when it is not).
    afterCommit(ok, failed = undefined) {
      if (group) group.after.push([ok, failed]);
      else ok();
    },
    // More undo for the open group (a no-op without one).
    onRollback(undo) {
      group?.undo.push(undo);
    },
    // Commits the open group now; false when that failed.
    flush,
    // True while a committed group's held items run; `whenReleased(fn)`: fn runs after each group's.
    get releasing() { return releasing; },
    whenReleased(fn) { released.push(fn); },

    // Stores the hash of a device secret unless the player already has one; true when stored.
    setDeviceSecret: (id, hash) => q.setDeviceSecret.run(hash, id).changes === 1,

    bots: () => q.bots.all(),
    // The bot now sits at `tbid` unless it already sat somewhere (at a table of another process); true when taken.
    claimBot: (id, tbid) => q.claimBot.run(tbid, id).changes === 1,
    codeTaken: (code) => q.codeTaken.get(code) !== undefined,
    // A new table's row, holding its room code from now on (game_tables.code is unique); false when another
    // table has it. Its state is written with the step's save, in the same transaction.
    claimCode: (id, code, now) => q.claimCode.run(id, code, now).changes === 1,
    createBot: db.transaction((name, chips, now) => {
      const u = createUser({ playerId: `bot-${newOid()}`, isFacebook: false, userName: name, firstName: name,
        lastName: '', chips, diamonds: 0, deviceId: '', now, grant: 'bots' });
      q.markBot.run(u.id);
      return q.byId.get(u.id);
    }),

    // Takes `amount` chips only if they are there; false when not.
    charge: (id, amount) => q.charge.run({ id, amount }).changes === 1,
    addHouse: (amount) => { q.addHouse.run(amount); },
    houseTake: () => q.house.get().take,

    saveTable,
    deleteTable(id) {
      if (pendingSaves.has(id)) {
        saveJournal.push([id, pendingSaves.get(id)]);
        pendingSaves.delete(id);
      }
      q.deleteTable.run(id);
      q.clearTables.run(id);
    },
    loadTables: () => {
      writePendingSaves();
      return q.tables.all().map((r) => ({ id: r.id, state: JSON.parse(r.state), updatedMs: r.updated_ms }));
    },
    loadTable(id) {
      writePendingSaves();
      const r = q.table.get(id);
      return r ? { id: r.id, state: JSON.parse(r.state), updatedMs: r.updated_ms } : null;
    },

    // A finished game of one player: the new level and experience, the level rewards and the counts.
    recordGame: db.transaction((id, { level, exp, chips, diamonds, won }) => {
      q.recordGame.run({ id, level, exp, chips, diamonds, won: won ? 1 : 0 });
      countCoins('levels', chips);
    }),

    setAlive: (ms) => { q.setAlive.run(ms); },
    aliveAt: () => q.aliveAt.get()?.alive_ms ?? null,

    // Counts coins under a ledger term; only inside a transaction that moves them.
    countCoins,
    ledger: () => Object.fromEntries(q.ledgerTerms.all().map((r) => [r.term, r.coins])),

    // Every coin is in a balance, a held withdrawal, a pot or the house's take, and the ledger says how many
    // came in and went out: balances + heldWithdrawals + pots = granted - paidOut - house (docs/money.md).
    moneyTotals: db.transaction(() => {
      writePendingSaves();
      const { balances, pots, house } = q.totals.get();
      const terms = Object.fromEntries(q.ledgerTerms.all().map((r) => [r.term, r.coins]));
      const heldWithdrawals = terms.held ?? 0;
      const paidOut = terms.paidOut ?? 0;
      const granted = {};
      for (const [term, coins] of Object.entries(terms)) if (term !== 'held' && term !== 'paidOut') granted[term] = coins;
      const grantedTotal = Object.values(granted).reduce((a, b) => a + b, 0);
      return {
        balances, pots, house, heldWithdrawals, granted, grantedTotal, paidOut,
        difference: balances + heldWithdrawals + pots - (grantedTotal - paidOut - house),
      };
    }),
  };
}
