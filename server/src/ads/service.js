// The desktop ad service: per placement a fill rate, a creative, a length and whether it can be
// skipped. A fill hands out a one-time ad token bound to the player it was served to; the client
// reports when playback started and when it finished, and the video reward redeems a finished token
// of the rewarded placement once.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { patterns } from '../check.js';
import { fileURLToPath } from 'node:url';

export const creativeFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'ads');

const creativeName = /^[a-z0-9_-]{1,60}\.(gif|webp)$/;
const soundName = /^[a-z0-9_-]{1,60}\.wav$/;
const placementName = /^[A-Za-z0-9_-]{1,40}$/;
// Outstanding tokens are held in memory; past this many the oldest go first.
const maxTokens = 10000;

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Problems with the "ads" block of the configuration, as lines for the config check.
export function adsConfigProblems(ads) {
  if (!isPlainObject(ads)) return ['ads must be an object'];
  const problems = [];
  const need = (cond, text) => { if (!cond) problems.push(text); };
  need(typeof ads.testMode === 'boolean', 'ads.testMode must be true or false');
  need(Number.isInteger(ads.tokenLifetimeSeconds) && ads.tokenLifetimeSeconds > 0 && ads.tokenLifetimeSeconds <= 86400,
    'ads.tokenLifetimeSeconds must be 1..86400');
  need(typeof ads.minWatchFraction === 'number' && ads.minWatchFraction >= 0 && ads.minWatchFraction <= 1,
    'ads.minWatchFraction must be 0..1');
  need(typeof ads.rewardedPlacement === 'string' && placementName.test(ads.rewardedPlacement),
    'ads.rewardedPlacement must name a placement');
  const placements = ads.placements;
  if (!isPlainObject(placements) || Object.keys(placements).length === 0) {
    problems.push('ads.placements must map placement names to their settings');
    return problems;
  }
  need(Object.hasOwn(placements, ads.rewardedPlacement), 'ads.rewardedPlacement must be one of ads.placements');
  for (const [name, p] of Object.entries(placements)) {
    const ok = placementName.test(name) && isPlainObject(p)
      && typeof p.fillRate === 'number' && p.fillRate >= 0 && p.fillRate <= 1
      && typeof p.creative === 'string' && creativeName.test(p.creative)
      && typeof p.testCreative === 'string' && creativeName.test(p.testCreative)
      && typeof p.seconds === 'number' && p.seconds > 0 && p.seconds <= 120
      && typeof p.skippable === 'boolean'
      && (p.sound === undefined || (typeof p.sound === 'string' && soundName.test(p.sound)));
    need(ok, `ads.placements.${name} needs fillRate 0..1, creative and testCreative (name.gif or name.webp), `
      + 'seconds (0, 120], skippable, and may have a sound (name.wav)');
  }
  return problems;
}

// `random()` gives [0, 1) and decides each fill.
export function createAdService(config, { clock, log, random = Math.random }) {
  const tokens = new Map(); // token -> { playerId, placement, servedAt, startedAt, finishedAt, used, test }
  const lifetimeMs = config.tokenLifetimeSeconds * 1000;

  // Only files named by the configuration are ever read, so no request can name a path.
  const creatives = new Map();
  for (const p of Object.values(config.placements)) {
    for (const name of [p.creative, p.testCreative, ...(p.sound ? [p.sound] : [])]) {
      if (creatives.has(name)) continue;
      const file = path.join(creativeFolder, name);
      try {
        creatives.set(name, fs.readFileSync(file));
      } catch (e) {
        // The ad then fails to play on the client, as a broken creative would.
        log.warn('ads', `creative ${name} cannot be read: ${e.message}`);
      }
    }
  }

  const sweep = (now) => {
    for (const [token, entry] of tokens) if (now - entry.servedAt > lifetimeMs) tokens.delete(token);
    while (tokens.size >= maxTokens) tokens.delete(tokens.keys().next().value);
  };

  const live = (token) => {
    if (typeof token !== 'string' || token.length > 100) return null;
    const entry = tokens.get(token);
    if (!entry) return null;
    if (clock.now() - entry.servedAt > lifetimeMs) {
      tokens.delete(token);
      return null;
    }
    return entry;
  };

  return {
    testMode: config.testMode,
    rewardedPlacement: config.rewardedPlacement,

    creative: (name) => creatives.get(name),

    // An ad for `playerId` at `placement`, or { fill: false }; null when the request is malformed.
    fill({ placement, playerId, test }) {
      if (typeof placement !== 'string' || !Object.hasOwn(config.placements, placement)) return null;
      if (typeof playerId !== 'string' || !patterns.playerId.test(playerId)) return null;
      const p = config.placements[placement];
      if (!(random() < p.fillRate)) return { fill: false };
      const now = clock.now();
      sweep(now);
      const token = crypto.randomBytes(18).toString('base64url');
      const isTest = config.testMode || test === true;
      tokens.set(token, { playerId, placement, servedAt: now, startedAt: null, finishedAt: null, used: false, test: isTest });
      log.debug('ads', `served ${placement} to ${playerId}`);
      return {
        fill: true,
        token,
        placement,
        creative: `/ads/creatives/${isTest ? p.testCreative : p.creative}`,
        seconds: p.seconds,
        skippable: p.skippable,
        test: isTest,
        ...(p.sound ? { sound: `/ads/creatives/${p.sound}` } : {}),
        expiresIn: config.tokenLifetimeSeconds,
      };
    },

    // Playback began; the watch time counts from here. False for an unknown token.
    started(token) {
      const entry = live(token);
      if (!entry || entry.finishedAt !== null) return false;
      if (entry.startedAt === null) entry.startedAt = clock.now();
      return true;
    },

    // Playback reached the end: accepted once, and only after the ad's length has really passed.
    finished(token) {
      const entry = live(token);
      if (!entry) return 'unknown ad token';
      if (entry.finishedAt !== null) return null;
      if (entry.startedAt === null) return 'the ad was not started';
      const p = config.placements[entry.placement];
      if (clock.now() - entry.startedAt < p.seconds * 1000 * config.minWatchFraction) return 'the ad has not played to its end';
      entry.finishedAt = clock.now();
      return null;
    },

    // Takes a finished rewarded token of `playerId` for good; the reason when it cannot.
    redeem(token, playerId) {
      const entry = live(token);
      if (!entry || entry.playerId !== playerId || entry.placement !== config.rewardedPlacement) return 'unknown';
      if (entry.used) return 'used';
      if (entry.finishedAt === null) return 'unfinished';
      entry.used = true;
      return null;
    },

    // Gives a token back when the reward was refused for its caps, so the watch still counts later.
    release(token) {
      const entry = tokens.get(token);
      if (entry) entry.used = false;
    },

    outstanding: () => tokens.size,
  };
}
