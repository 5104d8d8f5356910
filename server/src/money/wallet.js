// The wallet: payout details (KYC), withdrawal requests whose coins are held until the operator approves
// (paid out) or rejects (refunded) them, and deposits from the payment page. Every change of coins moves
// its ledger terms in the same transaction.
import { emptyKyc, kycFields, loadKycKey, seal, unseal } from './kyc.js';

export const walletTexts = {
  notYours: 'This request is not for your account.',
  pending: 'A withdrawal is already pending. Please wait until it is done.',
  balance: 'Withdraw coins needs to be equal or less than your account balance',
  noDetails: {
    bank: 'Please fill your bank details in KYC first.',
    paytm: 'Please fill your Paytm number in KYC first.',
  },
};

const utcDayStart = (now) => now - (now % 86_400_000);

export function createWallet(app) {
  const { store, log } = app;
  const db = store.db;
  const key = loadKycKey(app.config.dataDir, log);
  const q = {
    kyc: db.prepare('SELECT sealed, has_bank, has_paytm FROM kyc WHERE user_id = ?'),
    saveKyc: db.prepare(`INSERT INTO kyc (user_id, sealed, has_bank, has_paytm, updated_ms) VALUES (@userId, @sealed, @bank, @paytm, @now)
      ON CONFLICT(user_id) DO UPDATE SET sealed = excluded.sealed, has_bank = excluded.has_bank,
      has_paytm = excluded.has_paytm, updated_ms = excluded.updated_ms`),
    pendingOf: db.prepare("SELECT * FROM withdrawals WHERE user_id = ? AND status = 'pending'"),
    since: db.prepare(`SELECT COALESCE(SUM(amount), 0) AS n FROM withdrawals
      WHERE user_id = ? AND status != 'rejected' AND created_ms >= ?`),
    hold: db.prepare('UPDATE users SET chips = chips - @amount WHERE id = @userId AND chips >= @amount'),
    insert: db.prepare(`INSERT INTO withdrawals (user_id, amount, method, status, created_ms)
      VALUES (@userId, @amount, @method, 'pending', @now)`),
    byId: db.prepare('SELECT * FROM withdrawals WHERE id = ?'),
    decide: db.prepare("UPDATE withdrawals SET status = @status, decided_ms = @now WHERE id = @id AND status = 'pending'"),
    refund: db.prepare('UPDATE users SET chips = chips + @amount WHERE id = @userId'),
    pending: db.prepare(`SELECT w.id, w.amount, w.method, w.created_ms, u.player_id FROM withdrawals w
      JOIN users u ON u.id = w.user_id WHERE w.status = 'pending' ORDER BY w.id`),
  };

  function kycOf(userId) {
    const row = q.kyc.get(userId);
    if (!row) return emptyKyc();
    try {
      return { ...emptyKyc(), ...unseal(key, userId, row.sealed) };
    } catch {
      // Another key, or a damaged row: the details are unreadable, never half-read.
      log.error('wallet', `the KYC details of user ${userId} cannot be opened`);
      return emptyKyc();
    }
  }

  const balanceUpdate = (user, message) => ({ en: 'paytmBlcUpdate', data: { chips: user.chips }, message });

  return {
    kycOf,
    hasPending: (userId) => Boolean(q.pendingOf.get(userId)),

    saveKyc(userId, details, now) {
      const clean = Object.fromEntries(kycFields.map((k) => [k, details[k]]));
      q.saveKyc.run({ userId, sealed: seal(key, userId, clean), bank: clean.bankAcNum ? 1 : 0, paytm: clean.paytmNumber ? 1 : 0, now });
      return clean;
    },

    // Holds `amount` coins in a new pending request. { refusal } or { withdrawal, user }.
    requestWithdrawal: db.transaction((userId, amount, method, now) => {
      const limits = app.config.withdrawal;
      const row = q.kyc.get(userId);
      if (!row || !(method === 'bank' ? row.has_bank : row.has_paytm)) return { refusal: walletTexts.noDetails[method] };
      if (q.pendingOf.get(userId)) return { refusal: walletTexts.pending };
      if (amount > limits.maxPerRequest) return { refusal: `At most ${limits.maxPerRequest} coins can be withdrawn at once.` };
      const today = q.since.get(userId, utcDayStart(now)).n;
      if (today + amount > limits.maxPerDay) {
        return { refusal: `At most ${limits.maxPerDay} coins can be withdrawn a day; ${Math.max(0, limits.maxPerDay - today)} are left today.` };
      }
      if (q.hold.run({ userId, amount }).changes !== 1) return { refusal: walletTexts.balance };
      const id = Number(q.insert.run({ userId, amount, method, now }).lastInsertRowid);
      store.countCoins('held', amount);
      return { withdrawal: q.byId.get(id), user: store.getById(userId) };
    }),

    // The operator's decision. { refusal: 'unknown' | 'decided' } or { withdrawal, user }.
    decide: db.transaction((id, approve, now) => {
      const w = q.byId.get(id);
      if (!w) return { refusal: 'unknown' };
      if (q.decide.run({ id, status: approve ? 'approved' : 'rejected', now }).changes !== 1) return { refusal: 'decided' };
      store.countCoins('held', -w.amount);
      if (approve) store.countCoins('paidOut', w.amount);
      else q.refund.run({ userId: w.user_id, amount: w.amount });
      return { withdrawal: q.byId.get(id), user: store.getById(w.user_id) };
    }),

    pendingList: () => q.pending.all().map((w) => ({
      id: w.id, playerId: w.player_id, amount: w.amount, type: w.method, createdMs: w.created_ms,
    })),

    balanceUpdate,
  };
}

export const withdrawalView = (w) => ({ id: w.id, amount: w.amount, type: w.method, status: w.status });
