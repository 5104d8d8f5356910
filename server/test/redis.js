// A throwaway Redis for a test or bench run: Debian's redis-server on 127.0.0.1 only, a free port, a random
// password, nothing written to disk; stop() ends it.
import fs from 'node:fs';
import net from 'node:net';
import crypto from 'node:crypto';
import { spawn } from 'node:child_process';
import { freePort } from './postgres.js';

export function redisServerBin() {
  for (const bin of [process.env.REDIS_SERVER, '/usr/bin/redis-server'].filter(Boolean)) if (fs.existsSync(bin)) return bin;
  throw new Error('no redis-server (install the redis-server package)');
}

function answers(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

// Resolves { url, port, stop() }. `detached` as for startPostgres.
export async function startRedis({ detached = false } = {}) {
  const port = await freePort();
  const password = crypto.randomBytes(18).toString('base64url');
  // The password goes in on stdin (a config file read from "-"), not on the command line.
  const child = spawn(redisServerBin(), ['-'], { detached, stdio: ['pipe', 'ignore', 'pipe'] });
  child.stdin.end([`port ${port}`, 'bind 127.0.0.1', 'protected-mode yes', `requirepass ${password}`, 'save ""',
    'appendonly no', 'daemonize no', 'loglevel warning', 'databases 1'].join('\n') + '\n');
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (s) => { if (stderr.length < 20000) stderr += s; });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const deadline = Date.now() + 10000;
  while (!(await answers(port))) {
    if (child.exitCode !== null || Date.now() > deadline) {
      child.kill('SIGKILL');
      await exited;
      throw new Error(`redis-server did not start: ${stderr}`);
    }
    await new Promise((r) => setTimeout(r, 30));
  }
  let stopped = null;
  return {
    url: `redis://:${password}@127.0.0.1:${port}`,
    port,
    stop() {
      stopped ??= (async () => {
        if (child.exitCode === null) child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      })();
      return stopped;
    },
  };
}
