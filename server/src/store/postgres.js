// A Postgres database behind the calls the store makes of better-sqlite3: prepare(sql).run/get/all,
// exec, transaction(fn) and inTransaction. Each call is synchronous: it is handed to the connection's thread
// (pg-worker.js) and waits there for the answer, so the store's transactions and group commit hold as they
// are. The SQL is rewritten once per statement (dialect.js).
import crypto from 'node:crypto';
import path from 'node:path';
import { MessageChannel, Worker, receiveMessageOnPort } from 'node:worker_threads';
import { schemaToPostgres, statementToPostgres } from './dialect.js';

// The longest one call may wait for Postgres before it fails.
const callTimeoutMs = 30000;

export class PostgresError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

// `url`: postgres://user:password@host:port/database. Without a database name, each data folder gets a
// database of its own (made on first use), named after the folder's path: several local servers, or the
// test runs, can share one Postgres.
export function databaseFor(url, dataDir) {
  const named = new URL(url).pathname.replace(/^\//, '');
  if (named) return null;
  return `marigold_${crypto.createHash('sha256').update(path.resolve(dataDir)).digest('hex').slice(0, 24)}`;
}

export function openPostgres(url, { dataDir }) {
  const flag = new SharedArrayBuffer(4);
  const signal = new Int32Array(flag);
  const { port1, port2 } = new MessageChannel();
  const worker = new Worker(new URL('./pg-worker.js', import.meta.url), {
    workerData: { port: port2, flag, url, database: databaseFor(url, dataDir) },
    transferList: [port2],
  });
  worker.unref();
  let closed = false;
  let inTransaction = false;
  let savepoints = 0; // transaction() calls open: statements inside them need no savepoint of their own

  function call(message) {
    if (closed) throw new PostgresError('the database connection is closed', 'closed');
    Atomics.store(signal, 0, 0);
    port1.postMessage(message);
    if (Atomics.wait(signal, 0, 0, callTimeoutMs) === 'timed-out') {
      // Its answer may still come and would be taken for the next call's: this connection is done.
      closed = true;
      worker.terminate();
      throw new PostgresError(`no answer from Postgres within ${callTimeoutMs} ms`, 'timeout');
    }
    const reply = receiveMessageOnPort(port1)?.message;
    if (!reply) throw new PostgresError('the database thread stopped', 'closed');
    if (reply.error) throw new PostgresError(reply.error.message, reply.error.code);
    return reply.ok;
  }

  call({ op: 'connect' });

  // BEGIN, SAVEPOINT and RELEASE wait here and go out with the next statement, in one trip: a table step
  // costs its statements only, and a savepoint with nothing in it costs nothing.
  let held = [];

  function send(message) {
    const pre = held.length > 0 ? held.join('; ') : null;
    held = [];
    return call({ ...message, pre });
  }

  function exec(text) {
    const command = text.trim().replace(/;$/, '');
    const word = /^(\w+)/.exec(command)?.[1]?.toUpperCase();
    if (word === 'BEGIN') {
      if (inTransaction) throw new PostgresError('cannot start a transaction within a transaction', 'nested');
      held.push(command);
      inTransaction = true;
      return;
    }
    if (word === 'SAVEPOINT' && /^SAVEPOINT \w+$/i.test(command)) {
      held.push(command);
      return;
    }
    const name = /^(?:RELEASE|ROLLBACK TO) SAVEPOINT (\w+)$/i.exec(command)?.[1];
    if (name && held.at(-1) === `SAVEPOINT ${name}`) {
      held.pop(); // nothing was written in it
      return;
    }
    if (name && /^RELEASE/i.test(command)) {
      held.push(command);
      return;
    }
    if ((word === 'COMMIT' || word === 'END' || word === 'ROLLBACK') && !/^ROLLBACK TO/i.test(command)
      && held[0] === 'BEGIN' && held.every((c) => /^(BEGIN|SAVEPOINT|RELEASE)/i.test(c))) {
      // A transaction that wrote nothing never reached the database.
      held = [];
      inTransaction = false;
      return;
    }
    try {
      send({ op: 'exec', text: command });
    } finally {
      // A COMMIT or ROLLBACK ends the transaction whether it worked or not.
      if ((word === 'COMMIT' || word === 'END' || word === 'ROLLBACK') && !/^ROLLBACK TO/i.test(command)) {
        inTransaction = false;
        held = [];
      }
    }
  }

  function values(names, args) {
    if (names) {
      const o = args[0] ?? {};
      return names.map((n) => {
        if (!(n in o)) throw new PostgresError(`missing named parameter "${n}"`, 'parameter');
        return o[n];
      });
    }
    return args.length === 1 && Array.isArray(args[0]) ? args[0] : args;
  }

  function prepare(sql) {
    const { text, names, returnsId } = statementToPostgres(sql);
    const run = (args) => {
      const message = { op: 'query', text, values: values(names, args) };
      if (!inTransaction || savepoints > 0) return send(message);
      // A statement of an open transaction outside any savepoint (a sign-in's write during a group) gets
      // one of its own, so that failing it fails alone, as in SQLite, instead of the whole transaction.
      // It costs no trip: SAVEPOINT rides with the statement, RELEASE with the next one.
      held.push('SAVEPOINT marigold_statement');
      let r;
      try {
        r = send(message);
      } catch (e) {
        if (inTransaction) send({ op: 'exec', text: 'ROLLBACK TO SAVEPOINT marigold_statement; RELEASE SAVEPOINT marigold_statement' });
        throw e;
      }
      held.push('RELEASE SAVEPOINT marigold_statement');
      return r;
    };
    return {
      run(...args) {
        const r = run(args);
        return { changes: r.changes, lastInsertRowid: returnsId ? (r.rows[0]?.id ?? 0) : 0 };
      },
      get: (...args) => run(args).rows[0],
      all: (...args) => run(args).rows,
    };
  }

  // As better-sqlite3's: a transaction, or a savepoint of the open one; a throw takes back fn's writes.
  function transaction(fn) {
    return (...args) => {
      if (!inTransaction) {
        exec('BEGIN');
        let result;
        savepoints++; // its statements fail it whole: no savepoint of their own
        try {
          result = fn(...args);
        } catch (e) {
          if (inTransaction) exec('ROLLBACK');
          throw e;
        } finally {
          savepoints--;
        }
        exec('COMMIT');
        return result;
      }
      const name = `marigold_tx${++savepoints}`;
      exec(`SAVEPOINT ${name}`);
      try {
        const result = fn(...args);
        exec(`RELEASE SAVEPOINT ${name}`);
        return result;
      } catch (e) {
        if (inTransaction) {
          exec(`ROLLBACK TO SAVEPOINT ${name}`);
          exec(`RELEASE SAVEPOINT ${name}`);
        }
        throw e;
      } finally {
        savepoints--;
      }
    };
  }

  return {
    dialect: 'postgres',
    prepare,
    exec,
    transaction,
    get inTransaction() { return inTransaction; },
    // SQLite's maintenance (checkpoints, page settings) has nothing to do here.
    pragma: () => [],
    schemaScript: schemaToPostgres,
    close() {
      if (closed) return;
      try {
        call({ op: 'close' });
      } finally {
        closed = true;
        port1.close();
        worker.terminate();
      }
    },
  };
}
