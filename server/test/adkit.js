// The ad service's HTTP as the client speaks it.
export async function adCall(t, action, body) {
  const r = await fetch(`${t.url}/ads/${action}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  return { status: r.status, body: await r.json() };
}

// Fills the placement for the player, plays it to its end on the server's clock and returns the token.
export async function watchAd(t, playerId, placement = 'rewardedVideo') {
  const fill = await adCall(t, 'fill', { placement, playerId });
  if (!fill.body.fill) throw new Error(`no fill for ${placement}`);
  const { token, seconds } = fill.body;
  await adCall(t, 'started', { token });
  t.clock.advance(seconds * 1000);
  const done = await adCall(t, 'finished', { token });
  if (done.status !== 200) throw new Error(`finish refused: ${done.body.error}`);
  return token;
}
