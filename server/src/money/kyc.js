// Payout details are sealed with AES-256-GCM before they are stored, under a key kept beside the database
// (mode 0600), so a copy of the database alone does not give away anyone's bank account.
import { loadSealingKey, openText, sealText } from '../sealing.js';

export const kycFields = ['hoderName', 'bankName', 'bankAcNum', 'ifsc', 'paytmNumber'];
export const emptyKyc = () => Object.fromEntries(kycFields.map((k) => [k, '']));

export const loadKycKey = (dataDir, log) => loadSealingKey(dataDir, 'kyc-key', { log, tag: 'wallet', what: 'KYC' });

// The player's row id is bound in as associated data: a sealed record copied to another player's row fails to open.
export const seal = (key, userId, details) => sealText(key, userId, JSON.stringify(details));
export const unseal = (key, userId, sealed) => JSON.parse(openText(key, userId, sealed));
