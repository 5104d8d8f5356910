import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, signIn } from './harness.js';
import { adCall, watchAd } from './adkit.js';
import { loadConfig, ConfigError } from '../src/config.js';
import os from 'node:os';

describe('ad service', () => {
  let t;
  before(async () => {
    t = await startServer({ ads: { placements: { video: { fillRate: 0 } } } });
  });
  after(async () => { await t.close(); });

  test('a fill serves a configured ad with a one-time token, and its creative', async () => {
    const fill = await adCall(t, 'fill', { placement: 'rewardedVideo', playerId: 'device-fill' });
    assert.equal(fill.status, 200);
    const p = t.config.ads.placements.rewardedVideo;
    assert.equal(fill.body.fill, true);
    assert.equal(fill.body.seconds, p.seconds);
    assert.equal(fill.body.skippable, p.skippable);
    assert.equal(fill.body.creative, `/ads/creatives/${p.creative}`);
    assert.equal(fill.body.test, false);
    assert.match(fill.body.token, /^[A-Za-z0-9_-]{20,}$/);
    const again = await adCall(t, 'fill', { placement: 'rewardedVideo', playerId: 'device-fill' });
    assert.notEqual(again.body.token, fill.body.token);

    // A client in test mode is served the marked test creative.
    const testFill = await adCall(t, 'fill', { placement: 'rewardedVideo', playerId: 'device-fill', test: true });
    assert.equal(testFill.body.creative, `/ads/creatives/${p.testCreative}`);
    assert.equal(testFill.body.test, true);

    const creative = await fetch(`${t.url}${fill.body.creative}`);
    assert.equal(creative.status, 200);
    assert.equal(creative.headers.get('content-type'), 'image/gif');
    assert.equal(Buffer.from(await creative.arrayBuffer()).subarray(0, 6).toString(), 'GIF89a');

    assert.equal(fill.body.sound, `/ads/creatives/${p.sound}`);
    const sound = await fetch(`${t.url}${fill.body.sound}`);
    assert.equal(sound.headers.get('content-type'), 'audio/wav');
    assert.equal(Buffer.from(await sound.arrayBuffer()).subarray(0, 4).toString(), 'RIFF');

    assert.deepEqual((await adCall(t, 'fill', { placement: 'video', playerId: 'device-fill' })).body, { fill: false });
  });

  test('bad requests are refused and name nothing outside the configured creatives', async () => {
    const cases = [
      ['fill', { placement: 'nope', playerId: 'device-bad' }, 400],
      ['fill', { placement: 'rewardedVideo' }, 400],
      ['fill', { placement: 'rewardedVideo', playerId: 'bad id!' }, 400],
      ['fill', { placement: '__proto__', playerId: 'device-bad' }, 400],
      ['fill', '[1, 2]', 400],
      ['fill', 'not json', 400],
      ['fill', JSON.stringify({ placement: 'x'.repeat(2000) }), 400],
      ['started', { token: 'forged-token' }, 404],
      ['finished', { token: 'forged-token' }, 404],
      ['finished', { token: 42 }, 404],
    ];
    for (const [action, body, status] of cases) {
      assert.equal((await adCall(t, action, body)).status, status, `${action} ${JSON.stringify(body).slice(0, 40)}`);
    }
    for (const name of ['..%2Fconfig%2Fdefault.json', 'secret.gif', '..', '%2Fetc%2Fpasswd']) {
      assert.equal((await fetch(`${t.url}/ads/creatives/${name}`)).status, 404, name);
    }
    assert.equal((await fetch(`${t.url}/ads/fill`)).status, 405);
    assert.equal((await fetch(`${t.url}/ads/other`, { method: 'POST', body: '{}' })).status, 404);
  });

  test('an ad counts as finished only once started and played to its end', async () => {
    const fill = await adCall(t, 'fill', { placement: 'rewardedVideo', playerId: 'device-watch' });
    const { token, seconds } = fill.body;
    assert.equal((await adCall(t, 'finished', { token })).status, 409, 'never started');
    assert.equal((await adCall(t, 'started', { token })).status, 200);
    t.clock.advance(seconds * 1000 * t.config.ads.minWatchFraction - 100);
    assert.equal((await adCall(t, 'finished', { token })).body.error, 'the ad has not played to its end');
    t.clock.advance(100);
    assert.equal((await adCall(t, 'finished', { token })).status, 200);
    assert.equal((await adCall(t, 'finished', { token })).status, 200, 'a repeated report changes nothing');
  });

  test('tokens expire', async () => {
    const fill = await adCall(t, 'fill', { placement: 'rewardedVideo', playerId: 'device-old' });
    t.clock.advance(t.config.ads.tokenLifetimeSeconds * 1000 + 1);
    assert.equal((await adCall(t, 'started', { token: fill.body.token })).status, 404);
  });

  test('the video reward needs a finished rewarded token of this player, once', async () => {
    const c = await t.connect();
    const login = await signIn(c, 'device-reward');
    const { chips } = t.config.videoReward;
    const refused = async (data, message) => {
      const r = await c.request('videoSeenRewards', data);
      assert.equal(r.status, 'fail', JSON.stringify(data));
      assert.equal(r.message, message, JSON.stringify(data));
      assert.equal(r.data.chips, undefined);
    };
    await refused({}, 'This video cannot be rewarded.');
    await refused({ adToken: 'forged-token' }, 'This video cannot be rewarded.');
    // Served to someone else.
    await refused({ adToken: await watchAd(t, 'device-someone-else') }, 'This video cannot be rewarded.');
    // Started but closed early: skipped.
    const skipped = await adCall(t, 'fill', { placement: 'rewardedVideo', playerId: 'device-reward' });
    await adCall(t, 'started', { token: skipped.body.token });
    await refused({ adToken: skipped.body.token }, 'This video cannot be rewarded.');

    const adToken = await watchAd(t, 'device-reward');
    const granted = await c.request('videoSeenRewards', { adToken });
    assert.equal(granted.status, 'Success');
    assert.equal(granted.data.chips, login.data.chips + chips);
    t.clock.advance(t.config.videoReward.minIntervalSeconds * 1000);
    await refused({ adToken }, 'This video was already rewarded.');

    // A token refused for the spacing still counts once the wait is over.
    const early = await watchAd(t, 'device-reward');
    const spaced = await c.request('videoSeenRewards', { adToken: early });
    assert.equal(spaced.status, 'Success');
    const soon = await watchAd(t, 'device-reward');
    await refused({ adToken: soon }, 'Please wait a little before the next video reward.');
    t.clock.advance(t.config.videoReward.minIntervalSeconds * 1000);
    assert.equal((await c.request('videoSeenRewards', { adToken: soon })).status, 'Success');

    const malformed = await c.request('videoSeenRewards', { adToken: 'a b' });
    assert.equal(malformed.status, 'error');
  });

  test('the plain placement earns no reward', async () => {
    const u = await startServer();
    try {
      const c = await u.connect();
      await signIn(c, 'device-plain');
      const adToken = await watchAd(u, 'device-plain', 'video');
      assert.equal((await c.request('videoSeenRewards', { adToken })).status, 'fail');
    } finally {
      await u.close();
    }
  });
});

test('in test mode the reward is granted without a token and every ad is a test ad', async () => {
  const t = await startServer({ ads: { testMode: true } });
  try {
    const c = await t.connect();
    await signIn(c, 'device-testmode');
    assert.equal((await c.request('videoSeenRewards', {})).status, 'Success');
    const fill = await adCall(t, 'fill', { placement: 'video', playerId: 'device-testmode' });
    assert.equal(fill.body.test, true);
    assert.equal(fill.body.creative, `/ads/creatives/${t.config.ads.placements.video.testCreative}`);
    // The plain video's test creative is the WebP one.
    const creative = await fetch(`${t.url}${fill.body.creative}`);
    assert.equal(creative.headers.get('content-type'), 'image/webp');
    const bytes = Buffer.from(await creative.arrayBuffer());
    assert.equal(bytes.subarray(0, 4).toString() + bytes.subarray(8, 12).toString(), 'RIFFWEBP');
  } finally {
    await t.close();
  }
});

test('a bad ads block stops the server at start', () => {
  const cases = [
    { ads: { testMode: 'yes' } },
    { ads: { rewardedPlacement: 'missing' } },
    { ads: { placements: { video: { fillRate: 2 } } } },
    { ads: { placements: { video: { creative: '../../etc/passwd' } } } },
    { ads: { placements: { video: { seconds: 0 } } } },
    { ads: { minWatchFraction: -1 } },
    { ads: { placements: { video: { sound: 'jingle.mp3' } } } },
  ];
  for (const over of cases) {
    assert.throws(() => loadConfig({ dataDir: os.tmpdir() }, over), ConfigError, JSON.stringify(over));
  }
});
