// A throwaway Postgres for a test or bench run: Debian's server binaries, a cluster made by initdb in a
// temporary folder, listening on 127.0.0.1 only, on a free port, with a random password; no system service.
// stop() ends the server and removes the folder.
import fs from 'node:fs';
import os from 'node:os';
import net from 'node:net';
import path from 'node:path';
import crypto from 'node:crypto';
import { spawn, spawnSync } from 'node:child_process';

// The newest installed major version, unless PG_BIN names the folder.
export function postgresBin() {
  if (process.env.PG_BIN) return process.env.PG_BIN;
  const root = '/usr/lib/postgresql';
  const versions = fs.existsSync(root) ? fs.readdirSync(root).filter((v) => /^\d+$/.test(v)).sort((a, b) => b - a) : [];
  for (const v of versions) {
    const bin = path.join(root, v, 'bin');
    if (fs.existsSync(path.join(bin, 'initdb'))) return bin;
  }
  throw new Error('no Postgres server binaries under /usr/lib/postgresql (install the postgresql package)');
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.unref();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Postgres will not run as root; then it runs as the postgres account the Debian package made.
function runAs() {
  if (process.getuid?.() !== 0) return {};
  const line = fs.readFileSync('/etc/passwd', 'utf8').split('\n').find((l) => l.startsWith('postgres:'));
  if (!line) throw new Error('running as root and there is no postgres account to run Postgres as');
  const [, , uid, gid] = line.split(':');
  return { uid: Number(uid), gid: Number(gid) };
}

// Resolves { url (no database: "postgres" is the maintenance one), port, dir, stop() }. `detached`: in a
// process group of its own, so that a terminal's Ctrl-C reaches only the caller, which stops it last.
export async function startPostgres({ log = null, detached = false } = {}) {
  const bin = postgresBin();
  const ids = runAs();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-pg-'));
  const data = path.join(dir, 'data');
  const user = 'marigold';
  const password = crypto.randomBytes(18).toString('base64url');
  const pwfile = path.join(dir, 'pw');
  fs.writeFileSync(pwfile, password + '\n', { mode: 0o600 });
  if (ids.uid !== undefined) {
    fs.chownSync(dir, ids.uid, ids.gid);
    fs.chownSync(pwfile, ids.uid, ids.gid);
  }
  const remove = () => fs.rmSync(dir, { recursive: true, force: true });

  // C collation: text sorts by bytes, as SQLite sorts it.
  const init = spawnSync(path.join(bin, 'initdb'), ['-D', data, '-U', user, '--pwfile', pwfile, '--auth', 'scram-sha-256',
    '-E', 'UTF8', '--locale', 'C', '--no-sync'], { ...ids, encoding: 'utf8' });
  fs.rmSync(pwfile, { force: true });
  if (init.status !== 0) {
    remove();
    throw new Error(`initdb failed: ${init.stderr || init.error?.message}`);
  }

  const port = await freePort();
  // Test data need not survive a crash of the machine: no fsync.
  const child = spawn(path.join(bin, 'postgres'), ['-D', data, '-h', '127.0.0.1', '-p', String(port), '-k', dir,
    '-c', 'fsync=off', '-c', 'synchronous_commit=off', '-c', 'full_page_writes=off', '-c', 'max_connections=300',
    '-c', 'shared_buffers=64MB'], { ...ids, detached, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (s) => {
    if (stderr.length < 20000) stderr += s;
    log?.(s);
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));

  const ready = await new Promise((resolve) => {
    const deadline = Date.now() + 30000;
    const poll = () => {
      if (child.exitCode !== null) return resolve(false);
      const r = spawnSync(path.join(bin, 'pg_isready'), ['-h', '127.0.0.1', '-p', String(port), '-q']);
      if (r.status === 0) return resolve(true);
      if (Date.now() > deadline) return resolve(false);
      setTimeout(poll, 50);
    };
    poll();
  });
  if (!ready) {
    child.kill('SIGKILL');
    await exited;
    remove();
    throw new Error(`Postgres did not start: ${stderr}`);
  }

  let stopped = null;
  return {
    url: `postgres://${user}:${password}@127.0.0.1:${port}/`,
    port,
    dir,
    stop() {
      // Fast shutdown: open sessions are ended, nothing is waited for.
      stopped ??= (async () => {
        if (child.exitCode === null) child.kill('SIGINT');
        const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
        await exited;
        clearTimeout(timer);
        remove();
      })();
      return stopped;
    },
  };
}
