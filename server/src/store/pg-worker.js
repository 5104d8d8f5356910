// The Postgres connection of one store, on a thread of its own. The store's calls are synchronous (the game
// loop's table steps and their transactions are written that way); the caller posts one request and waits on
// a shared flag, and this thread runs it with `pg` and raises the flag when the answer is posted.
import { workerData } from 'node:worker_threads';
import pg from 'pg';

// Counts and sums come back as numbers, as SQLite gives them (every value the store keeps fits a double).
pg.types.setTypeParser(20, Number); // int8
pg.types.setTypeParser(1700, Number); // numeric (SUM of int8)

const { port, flag, url, database } = workerData;
const signal = new Int32Array(flag);
let client = null;
let lost = false; // the connection went: the next batch makes a new one
const names = new Map(); // statement text -> prepared statement name

function answer(message) {
  port.postMessage(message);
  Atomics.store(signal, 0, 1);
  Atomics.notify(signal, 0);
}

async function connect() {
  if (database) {
    // A database of its own for this data folder, made on first use.
    const admin = new pg.Client({ connectionString: withDatabase(url, 'postgres') });
    await admin.connect();
    try {
      const found = await admin.query('SELECT 1 FROM pg_database WHERE datname = $1', [database]);
      if (found.rowCount === 0) {
        try {
          await admin.query(`CREATE DATABASE "${database}"`);
        } catch (e) {
          // Made meanwhile by another process (42P04; 23505 when both got past the check at once).
          if (e.code !== '42P04' && e.code !== '23505') throw e;
        }
      }
    } finally {
      await admin.end();
    }
  }
  await openClient();
}

// Pipelined: a batch's statements go out together instead of one exchange each.
async function openClient() {
  const c = new pg.Client({ connectionString: database ? withDatabase(url, database) : url, pipeline: true });
  // A lost connection (the server restarted, a failover, the connection killed) fails what was under way;
  // the next batch connects again.
  c.on('error', () => { if (client === c) lost = true; });
  c.on('end', () => { if (client === c) lost = true; });
  client = c;
  lost = false;
  try {
    await c.connect();
  } catch (e) {
    lost = true;
    throw e;
  }
}

// Before a batch, after the connection was lost. Its prepared statements went with it. A batch in the middle
// of a transaction fails: that transaction is gone, and its statements must not run outside it as if it
// were not. A ROLLBACK of it has nothing left to do.
async function reconnect({ items, midTransaction }) {
  const old = client;
  client = null;
  names.clear();
  old?.end().catch(() => {});
  await openClient();
  if (!midTransaction) return null;
  if (items.every(({ text, values }) => values === undefined && /^\s*ROLLBACK\s*;?\s*$/i.test(text))) {
    return { results: items.map(() => null), error: null };
  }
  const e = new Error('the connection to the database was lost, and the transaction with it');
  e.code = '08006';
  throw e;
}

function withDatabase(text, name) {
  const u = new URL(text);
  u.pathname = `/${name}`;
  return u.toString();
}

// One batch: commands ({ text }, the simple protocol) and statements ({ text, values }, prepared once), all
// written at once and answered in one exchange (the connection pipelines them, each with its own sync).
// Runs on to the end even past a failure, as Postgres does: inside a transaction the statements after a
// failed one fail too ("transaction is aborted"), and a COMMIT there answers ROLLBACK. Returns each
// statement's { rows, changes } (null for a command or a failure) and the first failure with its index.
async function batch(m) {
  if (lost) {
    const done = await reconnect(m);
    if (done) return done;
  }
  const { items } = m;
  const stream = client.connection.stream;
  stream.cork();
  let sent;
  try {
    sent = items.map(({ text, values }) => {
      if (values === undefined) return client.query(text);
      let name = names.get(text);
      if (!name) {
        name = `m${names.size + 1}`;
        names.set(text, name);
      }
      return client.query({ name, text, values });
    });
  } finally {
    stream.uncork();
  }
  const settled = await Promise.allSettled(sent);
  let error = null;
  const results = settled.map((s, index) => {
    const { text, values } = items[index];
    if (s.status === 'rejected') {
      // No SQLSTATE, or the server ending the session: the connection itself failed, not the statement.
      if (!s.reason.code || /^57P0[123]$/.test(s.reason.code)) lost = true;
      error ??= { message: s.reason.message, code: s.reason.code ?? null, index };
      return null;
    }
    if (values === undefined) {
      const r = s.value;
      const last = Array.isArray(r) ? r[r.length - 1] : r;
      // COMMIT of a transaction that had failed answers ROLLBACK instead of an error.
      if (/^\s*(COMMIT|END)\s*;?\s*$/i.test(text) && last?.command === 'ROLLBACK') {
        error ??= { message: 'the transaction was rolled back', code: '40000', index };
      }
      return null;
    }
    return { rows: s.value.rows, changes: s.value.rowCount ?? 0 };
  });
  return { results, error };
}

const handlers = { batch };

port.on('message', async (m) => {
  try {
    if (m.op === 'close') {
      await client?.end().catch(() => {});
      answer({ ok: true });
      port.close();
      return;
    }
    if (m.op === 'connect') {
      await connect();
      answer({ ok: true });
      return;
    }
    answer({ ok: await handlers[m.op](m) });
  } catch (e) {
    answer({ error: { message: e.message, code: e.code ?? null } });
  }
});
