// Records one whole game as a client receives it, for the client's table-model
// tests (tests/fixtures/recorded-game.json): a server in a fresh folder, one
// player who never acts (the server plays every one of his turns) against a
// bot, every "res" in order. Each "UTS" carries the server's positions of the
// seat whose turn starts, so the recording checks itself square by square.
//   node tools/record-game.mjs > tests/fixtures/recorded-game.json
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { startServer, signIn } = await import(path.join(root, 'server/test/harness.js'));
const { systemClock } = await import(path.join(root, 'server/src/clock.js'));

const t = await startServer(
  { tables: { timeScale: 0.01, maxAutoTurns: 100000, botWaitSeconds: 1, nextGameSeconds: 600 } },
  { clock: systemClock },
);
const client = await t.connect();
await signIn(client, 'recorded-player');
client.send('selectTableAndJoin', { gameType: 'ludo', type: 'normal', ms: 2, bv: 100 });
const over = await client.next('userWinner', 120000);
const all = client.all.filter((m) => ['GT', 'JT', 'RTS', 'CBV', 'UTS', 'AD', 'RD', 'TUT', 'MUK', 'userTmpWinner', 'userWinner', 'UC'].includes(m.en));
process.stdout.write(`${JSON.stringify({ playerId: 'recorded-player', messages: all.map(({ en, data }) => ({ en, data })) })}\n`);
void over;
await t.close();
