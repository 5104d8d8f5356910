// Copies the write-ahead log into the database file on a thread of its own, so
// the fsync of a checkpoint never stalls the game loop. PASSIVE checkpoints
// never block the writer.
import { parentPort, workerData } from 'node:worker_threads';
import Database from 'better-sqlite3';

const db = new Database(workerData.file);
db.pragma('busy_timeout = 50');
// The writer starts the log over from its beginning only when every frame of it is in the database file as
// its transaction begins, which a busy game loop's commits never leave time for: a log this long is
// reported, and the game loop copies the few frames written since in its next commit's wake. Two more
// passes first, each copying what the game loop wrote during the one before, leave it only a few.
const timer = setInterval(() => {
  try {
    const [{ log }] = db.pragma('wal_checkpoint(PASSIVE)');
    if (log < workerData.restartFrames) return;
    db.pragma('wal_checkpoint(PASSIVE)');
    db.pragma('wal_checkpoint(PASSIVE)');
    parentPort.postMessage('long');
  } catch {
    // busy: the next round catches up
  }
}, workerData.intervalMs);

parentPort.on('message', (m) => {
  if (m !== 'stop') return;
  clearInterval(timer);
  db.close();
  parentPort.postMessage('stopped');
});
