// KYC details and withdrawal requests. The fields' types and shapes were checked against protocol.js
// before these run; what depends on the account is checked here. KYC values are never logged.
import { RequestError, success } from '../envelope.js';
import { walletTexts, withdrawalView } from '../money/wallet.js';

// The request names the account it is for; it must be the signed-in one.
function ownAccount(app, en, data, user) {
  if (data.userId !== user.oid) {
    app.log.warn('wallet', `refused ${en} of player ${user.user_id} naming another account`);
    throw new RequestError(walletTexts.notYours, en);
  }
}

export async function paytmKyc(app, socket, data, user) {
  const en = 'paytmKyc';
  ownAccount(app, en, data, user);
  const d = { ...data, hoderName: data.hoderName.trim().replace(/\s+/g, ' '), bankName: data.bankName.trim().replace(/\s+/g, ' ') };
  const bank = [d.hoderName, d.bankName, d.bankAcNum, d.ifsc];
  const filled = bank.filter((v) => v !== '').length;
  if (filled !== 0 && filled !== 4) {
    throw new RequestError('Please fill all four bank details (name, bank, account number, IFSC), or none of them.', en);
  }
  if (filled === 0 && d.paytmNumber === '') throw new RequestError('Please enter your bank details or a Paytm number.', en);
  // The payout of a pending request goes to the details it was made with.
  if (app.wallet.hasPending(user.id)) throw new RequestError('Your details cannot change while a withdrawal is pending.', en);
  const saved = app.wallet.saveKyc(user.id, d, app.clock.now());
  app.log.info('wallet', `player ${user.user_id} saved KYC details (${[filled ? 'bank' : '', d.paytmNumber ? 'paytm' : ''].filter(Boolean).join(', ')})`);
  return success(en, saved, 'KYC Details updated successfully!');
}

export async function paytmWithDrawReq(app, socket, data, user) {
  const en = 'paytmWithDrawReq';
  ownAccount(app, en, data, user);
  const r = app.wallet.requestWithdrawal(user.id, data.amount, data.type, app.clock.now());
  if (r.refusal) throw new RequestError(r.refusal, en);
  app.log.info('wallet', `player ${user.user_id} asked to withdraw ${data.amount} coins (${data.type}), request ${r.withdrawal.id}`);
  return [
    success(en, { ...withdrawalView(r.withdrawal), chips: r.user.chips }, 'Withdrawal request received.'),
    app.wallet.balanceUpdate(r.user, `Your withdrawal of ${data.amount} coins is pending. The coins are held until it is paid.`),
  ];
}
