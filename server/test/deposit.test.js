import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { barrier, startServer, signIn } from './harness.js';
import { userRow } from './tablekit.js';

const nonceOf = (html) => /name="nonce" value="([^"]+)"/.exec(html)?.[1];

describe('the payment page', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  const open = (query) => fetch(`${t.url}/deposit?${new URLSearchParams(query)}`);
  const submit = (nonce, extra = {}) => fetch(`${t.url}/deposit`, {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ nonce, ...extra }).toString(),
  });

  test('a form credits once, pushes the balance, and a second submit of it credits nothing and says so', async () => {
    const c = await t.connect();
    const login = await signIn(c, 'device-pay');
    const chips = login.data.chips;
    const deposits = t.server.store.ledger().deposits ?? 0;
    const res = await open({ amount: 2500, userid: login.data._id });
    assert.equal(res.status, 200);
    const csp = res.headers.get('content-security-policy');
    assert.match(csp, /default-src 'none'/);
    assert.match(csp, /form-action 'self'/);
    assert.equal(res.headers.get('cache-control'), 'no-store');
    const html = await res.text();
    assert.match(html, /<form method="post" action="\/deposit">/);
    assert.doesNotMatch(html, /<script|src=|href=/, 'no scripts, no outside assets');
    assert.match(html, /2500/);
    const nonce = nonceOf(html);
    assert.match(nonce, /^[A-Za-z0-9_-]{32}$/);
    assert.equal(userRow(t, 'device-pay').chips, chips, 'opening the page pays nothing');

    // The form's own amount is the stored one: a changed field in the body is ignored.
    const paid = await submit(nonce, { amount: 999999 });
    assert.equal(paid.status, 200);
    assert.match(await paid.text(), /2500 coins were added/);
    const push = await c.next('paytmBlcUpdate');
    assert.equal(push.data.chips, chips + 2500);
    assert.equal(push.message, 'Deposit of 2500 coins added successfully!');
    assert.equal(userRow(t, 'device-pay').chips, chips + 2500);

    const again = await submit(nonce);
    assert.equal(again.status, 409);
    assert.match(await again.text(), /already made\. Nothing more was charged/);
    await barrier(c);
    assert.equal(c.seen('paytmBlcUpdate').length, 1);
    assert.equal(userRow(t, 'device-pay').chips, chips + 2500);
    assert.equal(t.server.store.ledger().deposits, deposits + 2500);
    assert.equal(t.server.store.moneyTotals().difference, 0);
  });

  test('bad addresses and forms are refused and change nothing', async () => {
    const c = await t.connect();
    const login = await signIn(c, 'device-pay-bad');
    const userid = login.data._id;
    const amountText = 'Please choose a whole amount of 100 to 10000 coins.';
    const playerText = 'This payment link does not name a known player. Please start again from the game.';
    for (const [query, text] of [
      [{ amount: 99, userid }, amountText],
      [{ amount: 10001, userid }, amountText],
      [{ amount: '1e3', userid }, amountText],
      [{ amount: '100.5', userid }, amountText],
      [{ amount: '-100', userid }, amountText],
      [{ amount: ' 100', userid }, amountText],
      [{ userid }, amountText],
      [{ amount: 100 }, playerText],
      [{ amount: 100, userid: 'f'.repeat(24) }, playerText],
      [{ amount: 100, userid: '<script>alert(1)</script>' }, playerText],
    ]) {
      const res = await open(query);
      assert.equal(res.status, 400, JSON.stringify(query));
      const html = await res.text();
      assert.ok(html.includes(text), JSON.stringify(query));
      assert.doesNotMatch(html, /<script/);
    }
    const bot = t.server.store.createBot('Robo', 100, 0);
    assert.equal((await open({ amount: 100, userid: bot.oid })).status, 400, 'bots have no wallet');
    for (const nonce of ['', 'short', 'A'.repeat(32)]) assert.equal((await submit(nonce)).status, 400, nonce);
    assert.equal((await fetch(`${t.url}/deposit`, { method: 'PUT' })).status, 405);
    const big = await fetch(`${t.url}/deposit`, { method: 'POST', body: `nonce=${'x'.repeat(5000)}` });
    assert.equal(big.status, 400);
    assert.equal(userRow(t, 'device-pay-bad').chips, login.data.chips);

    // A form kept past its lifetime pays nothing.
    const nonce = nonceOf(await (await open({ amount: 100, userid })).text());
    t.clock.advance(t.config.deposit.formMinutes * 60_000 + 1);
    const late = await submit(nonce);
    assert.equal(late.status, 410);
    assert.equal(userRow(t, 'device-pay-bad').chips, login.data.chips);
  });

  test("the player's name is shown escaped", async () => {
    const c = await t.connect();
    const login = await signIn(c, 'device-pay-name');
    t.server.store.db.prepare('UPDATE users SET user_name = ? WHERE player_id = ?').run('<img src=x onerror=alert(1)>&"\'', 'device-pay-name');
    const html = await (await open({ amount: 100, userid: login.data._id })).text();
    assert.ok(html.includes('&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&#39;'));
    assert.doesNotMatch(html, /<img/);
  });
});
