// The server is killed with SIGKILL during a game and started again on the same
// data folder: the player rejoins the same game, positions, turn and balances as
// they were, the turn with the time it had left, and no coin was made or lost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as rules from '../src/rules.js';
import { adminToken, connectClient, signIn } from './harness.js';
import { adminRequest, spawnServer } from './processes.js';

// Bots and pauses fast; the player's own turn long, so the table waits for the player.
const fast = {
  adminToken,
  tables: {
    botWaitSeconds: 0.05, startCountdownSeconds: 0.1, botRollSeconds: [0.01, 0.02], botMoveSeconds: [0.01, 0.02],
    noMovePauseSeconds: 0.01, autoMovePauseSeconds: 0.01, afterMovePauseSeconds: 0, stepSeconds: 0.002,
    nextGameSeconds: 60, userTurnTimer: 60,
  },
};

const sum = (m) => m.balances + m.pots + m.house;

test('a server killed mid-game restores the table, its timers and every balance', { timeout: 120000 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-crash-'));
  const configFile = path.join(dir, 'config.json');
  fs.writeFileSync(configFile, JSON.stringify(fast));
  const dataDir = path.join(dir, 'data');
  const secrets = new Map();
  let server = spawnServer(dataDir, configFile);
  try {
    let port = await server.port;
    let c = await connectClient(`http://127.0.0.1:${port}`, { secrets });
    const login = await signIn(c, 'device-crash');
    c.send('selectTableAndJoin', { ms: 2, bv: 500 });
    const tbid = (await c.next('GT')).data._id;

    const waitingForMe = (s) => s.turn && s.turn.seat === 0 && s.pending?.kind === 'turnTimeout';
    // One step of the player's turn: roll, or move the token the bots' strategy picks. True after a move.
    const act = async (s) => {
      c.inbox.length = 0;
      if (!s.turn.rolled) {
        c.send('RC', {});
        await c.next('RD');
        return false;
      }
      const tokens = Object.fromEntries(s.seats.filter(Boolean).map((x) => [x.si, x.tokens]));
      c.send('MUK', { kukari: rules.chooseMove(tokens, 0, s.turn.dice).token, wk: false });
      await c.next('MUK');
      return true;
    };
    // Plays `turns` moves, then waits until it is the player's turn to 'roll' or to 'move'.
    const playUntil = async (turns, want) => {
      for (let played = 0; ; ) {
        const s = await adminRequest(port, `tables/${tbid}`);
        if (!waitingForMe(s)) await new Promise((r) => setTimeout(r, 5));
        else if (played >= turns && (want === 'roll') === !s.turn.rolled) return s;
        else if (await act(s)) played++;
      }
    };

    // idleMs: real time that passes with nothing saved before the kill; only the heartbeat knows the server
    // was running then, and the player must not lose that time.
    for (const [turns, want, idleMs] of [[2, 'roll', 3000], [3, 'move', 0], [4, 'roll', 0]]) {
      let before = await playUntil(turns, want);
      const turnStart = before.turn.deadlineInMs;
      while (before.turn.deadlineInMs > turnStart - idleMs) {
        await new Promise((r) => setTimeout(r, 50));
        before = await adminRequest(port, `tables/${tbid}`);
      }
      const money = (await adminRequest(port, 'status')).money;
      server.child.kill('SIGKILL');
      await server.exited;
      c.close();

      server = spawnServer(dataDir, configFile);
      port = await server.port;
      assert.equal(sum((await adminRequest(port, 'status')).money), sum(money), 'no coin made or lost');
      assert.deepEqual((await adminRequest(port, 'status')).money, money);
      c = await connectClient(`http://127.0.0.1:${port}`, { secrets });
      const back = await signIn(c, 'device-crash');
      assert.equal(back.data.tbid, tbid);
      assert.equal(back.data.chips, login.data.chips - 500);
      c.send('RJT', { _id: back.data._id, tbid });
      const gt = (await c.next('GT')).data;
      assert.equal(gt.tst, 'RoundStarted');
      assert.equal(gt.tos, 0);
      assert.equal(gt.pv, 1000);
      for (const seat of before.seats.filter(Boolean)) assert.deepEqual(gt.pi[seat.si].dvp, seat.tokens, `seat ${seat.si}`);
      if (want === 'move') {
        assert.equal(gt.pi[0].MCount, 1);
        assert.equal(gt.pi[0].dv, before.turn.dice);
      } else {
        assert.equal(gt.pi[0].MCount, undefined);
      }
      const after = await adminRequest(port, `tables/${tbid}`);
      assert.deepEqual([after.turn.seat, after.turn.rolled, after.turn.dice], [before.turn.seat, before.turn.rolled, before.turn.dice]);
      // The heartbeat is at most a second old when the server dies.
      const kept = after.turn.deadlineInMs - before.turn.deadlineInMs;
      assert.ok(kept > -1000 && kept < 2000, `the turn keeps the time it had left (${kept} ms off)`);
      const shown = gt.Timer - (after.turn.deadlineInMs / 1000 - 1);
      assert.ok(shown >= 0 && shown < 1.5, `and shows it (Timer ${gt.Timer})`);
    }

    // Killed while the bot is in the middle of its turn: the game still carries on to its end.
    for (let i = 0; i < 3; i++) {
      await playUntil(1, 'roll');
      c.send('RC', {});
      await c.next('RD');
      const s = await adminRequest(port, `tables/${tbid}`);
      if (waitingForMe(s)) await act(s);
      await new Promise((r) => setTimeout(r, 3 + i * 7));
      const money = (await adminRequest(port, 'status')).money;
      server.child.kill('SIGKILL');
      await server.exited;
      c.close();
      server = spawnServer(dataDir, configFile);
      port = await server.port;
      // A game may end on its own after the restart; the totals stay the same either way.
      assert.equal(sum((await adminRequest(port, 'status')).money), sum(money));
      c = await connectClient(`http://127.0.0.1:${port}`, { secrets });
      await signIn(c, 'device-crash');
      c.send('RJT', { tbid });
      await c.next('GT');
    }
    const total = sum((await adminRequest(port, 'status')).money);
    for (;;) {
      const s = await adminRequest(port, `tables/${tbid}`);
      if (s.status === 'over') break;
      if (waitingForMe(s)) await act(s);
      else await new Promise((r) => setTimeout(r, 5));
    }
    assert.equal(sum((await adminRequest(port, 'status')).money), total);
  } finally {
    server.child.kill('SIGKILL');
    await server.exited;
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
