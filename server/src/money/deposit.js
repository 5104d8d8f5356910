// The payment page the client opens for a deposit: GET shows a form for the amount and the player named in
// the address; its POST pays once. Each form carries a one-time nonce (only its hash is stored), so a second
// submit, a reload or a replay credits nothing. Plain HTML, no scripts or outside assets, a strict CSP.
import crypto from 'node:crypto';
import { quote } from '../log.js';

const style = 'body{font-family:sans-serif;max-width:28em;margin:2em auto;line-height:1.5}'
  + 'button{font-size:1.2em;padding:.4em 1.2em}.error{color:#a00}';
const styleHash = crypto.createHash('sha256').update(style).digest('base64');
const headers = {
  'Content-Type': 'text/html; charset=utf-8',
  'Content-Security-Policy': `default-src 'none'; style-src 'sha256-${styleHash}'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'`,
  'X-Content-Type-Options': 'nosniff',
  'X-Frame-Options': 'DENY',
  'Referrer-Policy': 'no-referrer',
  'Cache-Control': 'no-store',
};

const escapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (ch) => escapes[ch]);

const hashNonce = (nonce) => crypto.createHash('sha256').update(nonce).digest('hex');
const noncePattern = /^[A-Za-z0-9_-]{32}$/;
const maxBodyBytes = 4096;

function page(res, status, title, body) {
  const html = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)} - Ludo Marigold</title><style>${style}</style></head>
<body><h1>${escapeHtml(title)}</h1>
${body}
</body></html>
`;
  res.writeHead(status, { ...headers, 'Content-Length': Buffer.byteLength(html) });
  res.end(res.req.method === 'HEAD' ? undefined : html);
}

const problem = (res, status, text) => page(res, status, 'Payment', `<p class="error">${escapeHtml(text)}</p>`);

function readForm(req) {
  return new Promise((resolve) => {
    const parts = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size <= maxBodyBytes) parts.push(c);
    });
    req.on('end', () => resolve(size > maxBodyBytes ? null : new URLSearchParams(Buffer.concat(parts).toString('utf8'))));
    req.on('error', () => resolve(null));
  });
}

export const depositTexts = {
  amount: (min, max) => `Please choose a whole amount of ${min} to ${max} coins.`,
  player: 'This payment link does not name a known player. Please start again from the game.',
  unknownForm: 'This payment form is not valid. Please start again from the game.',
  used: 'This payment was already made. Nothing more was charged.',
  expired: 'This payment form has expired. Nothing was charged; please start again from the game.',
};

export function createDepositPage(app) {
  const { store, log, clock, config } = app;
  const db = store.db;
  const limits = config.deposit;
  const q = {
    insert: db.prepare('INSERT INTO deposit_forms (nonce_hash, user_id, amount, created_ms) VALUES (?, ?, ?, ?)'),
    form: db.prepare('SELECT * FROM deposit_forms WHERE nonce_hash = ?'),
    use: db.prepare('UPDATE deposit_forms SET used_ms = ? WHERE nonce_hash = ? AND used_ms IS NULL'),
    credit: db.prepare('UPDATE users SET chips = chips + ? WHERE id = ?'),
    forget: db.prepare('DELETE FROM deposit_forms WHERE created_ms < ?'),
  };
  const lifetimeMs = limits.formMinutes * 60_000;

  // { refusal } or { user, amount }; the form's use, the coins and the ledger in one transaction.
  const redeem = db.transaction((nonce, now) => {
    const hash = hashNonce(nonce);
    const form = q.form.get(hash);
    if (!form) return { refusal: 'unknownForm' };
    if (form.used_ms !== null) return { refusal: 'used' };
    if (now - form.created_ms > lifetimeMs) return { refusal: 'expired' };
    if (q.use.run(now, hash).changes !== 1) return { refusal: 'used' };
    q.credit.run(form.amount, form.user_id);
    store.countCoins('deposits', form.amount);
    return { user: store.getById(form.user_id), amount: form.amount };
  });

  function showForm(req, res, url) {
    const params = url.searchParams;
    const amountText = params.get('amount') ?? '';
    const amount = /^[1-9][0-9]{0,8}$/.test(amountText) ? Number(amountText) : NaN;
    if (!(amount >= limits.minAmount && amount <= limits.maxAmount)) {
      return problem(res, 400, depositTexts.amount(limits.minAmount, limits.maxAmount));
    }
    const oid = params.get('userid') ?? '';
    const user = /^[0-9a-f]{24}$/.test(oid) ? store.findByOid(oid) : null;
    if (!user || user.is_bot === 1) {
      log.info('deposit', `refused a payment form for ${quote(oid, 40)}`);
      return problem(res, 400, depositTexts.player);
    }
    const now = clock.now();
    // Old forms are no longer needed to refuse a replay: past their lifetime they are refused anyway.
    q.forget.run(now - 2 * lifetimeMs);
    const nonce = crypto.randomBytes(24).toString('base64url');
    // A HEAD shows no body, so its form could never be submitted: nothing to keep.
    if (req.method === 'GET') q.insert.run(hashNonce(nonce), user.id, amount, now);
    return page(res, 200, 'Add coins', `<p>Player: <strong>${escapeHtml(user.user_name)}</strong> (id ${escapeHtml(user.user_id)})</p>
<p>Amount: <strong>${amount}</strong> coins</p>
<form method="post" action="${escapeHtml(config.depositPageUrl)}">
<input type="hidden" name="nonce" value="${nonce}">
<button type="submit">Pay ${amount}</button>
</form>
<p>This is the local server's test payment page: no real money is taken.</p>`);
  }

  async function pay(req, res) {
    const form = await readForm(req);
    const nonce = form?.get('nonce') ?? '';
    if (!noncePattern.test(nonce)) return problem(res, 400, depositTexts.unknownForm);
    const r = redeem(nonce, clock.now());
    if (r.refusal) {
      log.info('deposit', `refused a payment: ${r.refusal}`);
      return problem(res, { unknownForm: 400, used: 409, expired: 410 }[r.refusal], depositTexts[r.refusal]);
    }
    log.info('deposit', `player ${r.user.user_id} deposited ${r.amount} coins`);
    app.sendTo(r.user.id, app.wallet.balanceUpdate(r.user, `Deposit of ${r.amount} coins added successfully!`));
    return page(res, 200, 'Payment received', `<p>${r.amount} coins were added to your balance. You can go back to the game.</p>`);
  }

  return (req, res, url) => {
    if (req.method === 'GET' || req.method === 'HEAD') return showForm(req, res, url);
    if (req.method === 'POST') return pay(req, res);
    res.writeHead(405, { Allow: 'GET, HEAD, POST', 'Content-Type': 'text/plain; charset=utf-8' });
    return res.end('method not allowed');
  };
}
