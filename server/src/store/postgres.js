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
  const pause = new Int32Array(new SharedArrayBuffer(4)); // never raised: a short sleep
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
    // Under load the raised flag can be seen before the message it stands for: wait for the message a little,
    // since taking the next call's answer for this one would shift every answer after it.
    let reply = receiveMessageOnPort(port1)?.message;
    for (let waited = 0; !reply && waited < 1000 && worker.threadId !== -1; waited++) {
      Atomics.wait(pause, 0, 0, 1);
      reply = receiveMessageOnPort(port1)?.message;
    }
    if (!reply) {
      closed = true;
      worker.terminate();
      throw new PostgresError('the database thread stopped', 'closed');
    }
    if (reply.error) throw new PostgresError(reply.error.message, reply.error.code);
    return reply.ok;
  }

  call({ op: 'connect' });

  // What waits to go out with the next statement whose answer is needed, as one pipelined batch (one message
  // to the thread, one exchange with Postgres): BEGIN, SAVEPOINT and RELEASE, and the writes of a savepoint
  // whose result nobody has read yet. Items: { text } (a command) or { text, values, pending } (a statement).
  let queue = [];
  let batching = 0; // batched(fn) calls open
  const vanished = new Set(); // savepoints rolled back before they were ever sent: their RELEASE is a no-op
  const trips = { statements: 0, batches: 0 };

  const isCommand = (item) => item.values === undefined;

  function send(items) {
    const batch = queue.length > 0 ? [...queue, ...items] : items;
    queue = [];
    trips.batches++;
    trips.statements += batch.length;
    // Mid-transaction: begun in an earlier batch, so a connection made again since has lost it.
    const midTransaction = inTransaction && batch[0]?.text !== 'BEGIN';
    const { results, error } = call({ op: 'batch', midTransaction, items: batch.map(({ text, values }) => ({ text, values })) });
    for (let i = 0; i < batch.length; i++) {
      // A savepoint after the failure was never made: rolling back to it is left to an outer one.
      const made = error && i > error.index ? /^SAVEPOINT (\w+)$/.exec(batch[i].text)?.[1] : null;
      if (made) vanished.add(made);
      const p = batch[i].pending;
      if (!p) continue;
      p.done = true;
      if (results[i]) p.result = results[i];
      else p.error = error && error.index <= i ? error : { message: 'not run: an earlier statement failed', code: '25P02' };
    }
    if (error) throw new PostgresError(error.message, error.code);
    return results;
  }

  // The answer of a queued statement: sends the queue now if it has not gone out yet.
  function settle(p) {
    if (!p.done) send([]);
    if (p.error) throw new PostgresError(p.error.message, p.error.code);
    return p.result;
  }

  // Takes the queue back from `from` on, unsent.
  function drop(from) {
    for (const item of queue.slice(from)) if (item.pending) Object.assign(item.pending, { done: true, result: { rows: [], changes: 0 } });
    queue.length = from;
  }

  // The queue holds a statement (not only commands) from `from` on.
  const writesFrom = (from) => queue.slice(from).some((item) => !isCommand(item));

  const savepointAt = (name) => queue.findLastIndex((item) => isCommand(item) && item.text === `SAVEPOINT ${name}`);

  function exec(text, { flush = false } = {}) {
    const command = text.trim().replace(/;$/, '');
    const word = /^(\w+)/.exec(command)?.[1]?.toUpperCase();
    const ends = (word === 'COMMIT' || word === 'END' || word === 'ROLLBACK') && !/^ROLLBACK TO/i.test(command);
    if (word === 'BEGIN') {
      if (inTransaction) throw new PostgresError('cannot start a transaction within a transaction', 'nested');
      queue.push({ text: command });
      inTransaction = true;
      return;
    }
    if (word === 'SAVEPOINT' && /^SAVEPOINT \w+$/i.test(command)) {
      vanished.delete(command.slice('SAVEPOINT '.length)); // a name used again is a new savepoint
      queue.push({ text: command });
      return;
    }
    const rollbackTo = /^ROLLBACK TO SAVEPOINT (\w+)$/i.exec(command)?.[1];
    if (rollbackTo) {
      if (vanished.has(rollbackTo)) return;
      const at = savepointAt(rollbackTo);
      if (at >= 0) {
        drop(at); // never sent: its writes go unsent
        vanished.add(rollbackTo);
        return;
      }
      queue.push({ text: command });
      return;
    }
    const release = /^RELEASE SAVEPOINT (\w+)$/i.exec(command)?.[1];
    if (release) {
      if (vanished.delete(release)) return;
      const at = savepointAt(release);
      if (at >= 0 && !writesFrom(at)) {
        queue.length = at; // nothing was written in it
        return;
      }
      queue.push({ text: command });
      // A step's savepoint answers for its writes before the step returns: a write that fails fails it.
      if (flush && writesFrom(0)) send([]);
      return;
    }
    if (ends && queue[0]?.text === 'BEGIN' && (word === 'ROLLBACK' || queue.every(isCommand))) {
      // A transaction that never reached the database: nothing to commit or take back.
      drop(0);
      vanished.clear();
      inTransaction = false;
      return;
    }
    if (word === 'ROLLBACK' && ends) drop(0); // taken back unsent: a failure among them changes nothing
    try {
      send([{ text: command }]);
    } finally {
      // A COMMIT or ROLLBACK ends the transaction whether it worked or not.
      if (ends) {
        inTransaction = false;
        queue = [];
        vanished.clear();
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
    const now = (args) => {
      const item = { text, values: values(names, args) };
      if (!inTransaction || savepoints > 0) return send([item]).at(-1);
      // A statement of an open transaction outside any savepoint (a sign-in's write during a group) gets
      // one of its own, so that failing it fails alone, as in SQLite, instead of the whole transaction.
      // It costs no trip: SAVEPOINT rides with the statement, RELEASE with the next one.
      queue.push({ text: 'SAVEPOINT marigold_statement' });
      let r;
      try {
        r = send([item]).at(-1);
      } catch (e) {
        if (inTransaction) {
          exec('ROLLBACK TO SAVEPOINT marigold_statement');
          exec('RELEASE SAVEPOINT marigold_statement');
        }
        throw e;
      }
      queue.push({ text: 'RELEASE SAVEPOINT marigold_statement' });
      return r;
    };
    const info = (r) => ({ changes: r.changes, lastInsertRowid: returnsId ? (r.rows[0]?.id ?? 0) : 0 });
    return {
      run(...args) {
        // In a savepoint (or batched) a write waits for the next statement that answers; its result, once
        // read, makes it go out at once. A failure then fails the savepoint (or the transaction) around it.
        if (inTransaction && (savepoints > 0 || batching > 0)) {
          const pending = { done: false, result: null, error: null };
          queue.push({ text, values: values(names, args), pending });
          return {
            get changes() { return settle(pending).changes; },
            get lastInsertRowid() { return info(settle(pending)).lastInsertRowid; },
          };
        }
        return info(now(args));
      },
      get: (...args) => now(args).rows[0],
      all: (...args) => now(args).rows,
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
      // The outermost savepoint (a table step's in a group) sends its queued writes when it ends, so a
      // failing write fails it before it returns; inner ones leave them to it, or to the COMMIT.
      const outermost = savepoints === 0;
      const name = `marigold_tx${++savepoints}`;
      exec(`SAVEPOINT ${name}`);
      try {
        const result = fn(...args);
        exec(`RELEASE SAVEPOINT ${name}`, { flush: outermost });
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

  // fn's writes whose result is not read wait and go out with the next statement or the COMMIT, even
  // outside a savepoint: for writes whose failure fails the whole transaction anyway (the held table saves
  // written just before a group's COMMIT).
  function batched(fn) {
    batching++;
    try {
      return fn();
    } finally {
      batching--;
    }
  }

  return {
    dialect: 'postgres',
    prepare,
    exec,
    transaction,
    batched,
    get inTransaction() { return inTransaction; },
    // Statements and batches sent so far (each batch one trip to Postgres), for the benches.
    trips: () => ({ ...trips }),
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
