// The Postgres connection lost under a running server (a restart, a failover, the session killed): what was
// under way fails with a clear error, a transaction that was open is not carried on outside it, and the next
// statement connects again. SQLite has no connection to lose: these run on Postgres only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import pg from 'pg';
import { openStore } from '../src/store.js';
import { databaseFor } from '../src/store/postgres.js';
import { onPostgres } from './harness.js';

const url = process.env.MARIGOLD_STORE;

// Ends every session of the store's database but this one's, as a failover or an operator would.
async function killSessions(database) {
  const maintenance = new URL(url);
  maintenance.pathname = '/postgres';
  const admin = new pg.Client({ connectionString: maintenance.toString() });
  await admin.connect();
  try {
    await admin.query('SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid()',
      [database]);
  } finally {
    await admin.end();
  }
}

test('a lost connection fails what was under way and the next statement connects again', { skip: !onPostgres }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-reconnect-'));
  const database = databaseFor(url, dir) ?? new URL(url).pathname.slice(1);
  const store = openStore(dir, { url });
  try {
    const id = store.createUser({ playerId: 'p', isFacebook: false, userName: '', firstName: '', lastName: '',
      chips: 500, diamonds: 0, deviceId: '', now: 1 }).id;

    // Idle when it went: at most the first statement after fails, saying why; then it works again.
    await killSessions(database);
    let failures = 0;
    for (let i = 0; i < 2; i++) {
      try {
        assert.equal(store.getById(id).chips, 500);
      } catch (e) {
        failures++;
        assert.match(e.message, /connection|terminat/i);
      }
    }
    assert.ok(failures <= 1);
    assert.equal(store.getById(id).chips, 500);

    // Lost in the middle of a transaction: its later statements fail instead of running on their own,
    // the ROLLBACK goes through, and nothing of it was written.
    store.db.exec('BEGIN');
    assert.equal(store.charge(id, 100), true);
    await killSessions(database);
    assert.throws(() => store.charge(id, 100), /connection|terminat/i);
    store.db.exec('ROLLBACK');
    assert.equal(store.getById(id).chips, 500);
    assert.equal(store.charge(id, 100), true);
    assert.equal(store.getById(id).chips, 400);
  } finally {
    await store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
