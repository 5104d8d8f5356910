// Emulation of the Facebook login and the bits of the Graph API the client
// uses: a login that hands out an access token for a configured test user,
// and token checks for /graph/me and for sign-ins that claim a Facebook id.
import crypto from 'node:crypto';

const maxLiveTokens = 10000;

export function createFacebook(fbConfig, clock) {
  const users = new Map(fbConfig.testUsers.map((u) => [u.id, { id: u.id, name: u.name }]));
  const tokens = new Map(); // sha256(token) -> { userId, expiresMs }
  const lifetimeMs = fbConfig.tokenLifetimeSeconds * 1000;
  const digest = (token) => crypto.createHash('sha256').update(token).digest('hex');

  const prune = () => {
    const now = clock.now();
    for (const [k, t] of tokens) if (t.expiresMs <= now) tokens.delete(k);
    // Still full: drop the oldest so a login loop cannot grow memory without end.
    while (tokens.size >= maxLiveTokens) tokens.delete(tokens.keys().next().value);
  };

  return {
    requireToken: fbConfig.requireToken,
    defaultUser: () => fbConfig.testUsers[0].id,
    user: (id) => users.get(id) ?? null,

    // Returns { accessToken, user, expiresIn } or null for an unknown user.
    login(userId) {
      const user = users.get(userId);
      if (!user) return null;
      prune();
      const accessToken = crypto.randomBytes(32).toString('base64url');
      tokens.set(digest(accessToken), { userId: user.id, expiresMs: clock.now() + lifetimeMs });
      return { accessToken, user, expiresIn: fbConfig.tokenLifetimeSeconds };
    },

    // The test user a live token belongs to, or null.
    verify(accessToken) {
      if (typeof accessToken !== 'string' || accessToken.length === 0 || accessToken.length > 200) return null;
      const entry = tokens.get(digest(accessToken));
      if (!entry) return null;
      if (entry.expiresMs <= clock.now()) {
        tokens.delete(digest(accessToken));
        return null;
      }
      return users.get(entry.userId) ?? null;
    },
  };
}
