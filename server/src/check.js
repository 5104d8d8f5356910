// Patterns of the texts a client sends (protocol.js checks them), and version comparison.
export const patterns = {
  // Device identifiers and Facebook ids: what a client may claim as a player id.
  playerId: /^(?=.*[A-Za-z0-9])[A-Za-z0-9_.:-]{1,128}$/,
  userName: /^[A-Za-z0-9_.-]{3,20}$/,
  mobile: /^[0-9]{10}$/,
  version: /^[0-9A-Za-z._-]{0,40}$/,
  // The client's own e-mail rule, so both sides agree on what an address is.
  email: /^(([\w-]+\.)+[\w-]+|([a-zA-Z]{1}|[\w-]{2,}))@((([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])\.([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])\.([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])\.([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])){1}|([a-zA-Z]+[\w-]+\.)+[a-zA-Z]{2,4})$/,
};

// "1.10.2" against "1.9": numeric, part by part; missing parts count as 0.
export function compareVersions(a, b) {
  const pa = String(a).split('.').map((x) => parseInt(x, 10) || 0);
  const pb = String(b).split('.').map((x) => parseInt(x, 10) || 0);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}
