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
  client = new pg.Client({ connectionString: database ? withDatabase(url, database) : url });
  client.on('error', () => {}); // a lost connection fails the next query instead
  await client.connect();
}

function withDatabase(text, name) {
  const u = new URL(text);
  u.pathname = `/${name}`;
  return u.toString();
}

// `pre`: the transaction commands held back by the caller (BEGIN, SAVEPOINT, RELEASE), run first in one trip.
async function before({ pre }) {
  if (pre) await client.query(pre);
}

async function query(m) {
  await before(m);
  const { text, values } = m;
  let name = names.get(text);
  if (!name) {
    name = `m${names.size + 1}`;
    names.set(text, name);
  }
  const r = await client.query({ name, text, values });
  return { rows: r.rows, changes: r.rowCount ?? 0 };
}

async function exec(m) {
  await before(m);
  const { text } = m;
  const r = await client.query(text);
  const last = Array.isArray(r) ? r[r.length - 1] : r;
  // COMMIT of a transaction that had failed answers ROLLBACK instead of an error.
  if (/^\s*(COMMIT|END)\s*;?\s*$/i.test(text) && last?.command === 'ROLLBACK') {
    const e = new Error('the transaction was rolled back');
    e.code = '40000';
    throw e;
  }
  return { rows: [], changes: 0 };
}

const handlers = { query, exec };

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
