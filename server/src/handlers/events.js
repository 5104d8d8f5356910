// The event page: the current event, entering its stake-0 tables, a further attempt for gems and the
// ladder's gifts. The fields were checked against protocol.js before these run.
import { RequestError, reply, success } from '../envelope.js';

export const eventTexts = {
  running: 'Successfully',
  noAttempts: 'Attempt Finished',
  none: 'Event Not Available',
  insufficient: 'Insufficient Diamonds',
};

// The event object of the page; `p` the player's progress.
function eventData(event, p) {
  return {
    event_id: event.event_id,
    event_name: event.event_name,
    description: event.description,
    end_hours: new Date(Date.parse(event.end)).toISOString(),
    event_level: p.level,
    event_gifts: event.gifts.map((g) => ({ level: g.level, chips: g.chips ?? 0, diamonds: g.diamonds ?? 0 })),
    user_attempt: p.attempts,
    event_attempt: event.attempts,
    diamonds: event.diamonds,
    event_collect_reward: p.collected,
  };
}

// The running event named by the request, or an error reply.
function runningEvent(app, en, eventId) {
  const event = app.events.current();
  if (!event || (eventId !== undefined && event.event_id !== eventId)) throw new RequestError(eventTexts.none, en);
  return event;
}

export async function getCurrentEvent(app, socket, data, user) {
  const event = app.events.current();
  // Not an error: the page shows its no-event panel.
  if (!event) return success('getCurrentEvent', {}, eventTexts.none);
  const p = app.events.progress(user.id, event.event_id);
  return success('getCurrentEvent', eventData(event, p), p.attempts >= event.attempts ? eventTexts.noAttempts : eventTexts.running);
}

export async function enterInEvent(app, socket, data, user) {
  const en = 'enterInEvent';
  if (app.state.games.stopped) throw new RequestError(app.state.games.message, en);
  const event = runningEvent(app, en, data.event_id);
  const p = app.events.progress(user.id, event.event_id);
  if (p.level >= event.gifts.length) throw new RequestError('You have reached the top of this event.', en);
  const due = event.gifts[p.collected];
  if (due && p.level >= due.level) {
    throw new RequestError('Please collect your reward first.', en);
  }
  if (p.attempts >= event.attempts) throw new RequestError(eventTexts.noAttempts, en);
  const refusal = await app.tables.joinEvent(user, event.event_id, event.seats);
  if (refusal) {
    if (typeof refusal === 'string') throw new RequestError(refusal, en);
    throw new RequestError(refusal.message, en, refusal.data);
  }
  app.events.enter(user.id, event.event_id);
  app.log.info('event', `player ${user.user_id} entered ${event.event_id}`);
  // The table answers with its "GT".
  return null;
}

export async function buyEventDiamonds(app, socket, data, user) {
  const en = 'buyEventDiamonds';
  const event = runningEvent(app, en, data.event_id);
  const r = app.events.buyAttempt(user.id, event);
  if (r.refusal === 'notUsedUp') throw new RequestError('You still have attempts left.', en);
  // Not "error": the page answers this text with its own "Insufficient gems." alert.
  if (r.refusal === 'gems') return reply(en, {}, { status: 'fail', message: eventTexts.insufficient });
  app.log.info('event', `player ${user.user_id} paid ${event.diamonds} gems for an attempt at ${event.event_id}`);
  return success(en, { event_id: event.event_id, user_attempt: r.progress.attempts, diamonds: r.user.diamonds, chips: r.user.chips },
    eventTexts.running);
}

export async function eventCollectReward(app, socket, data, user) {
  const en = 'eventCollectReward';
  const event = runningEvent(app, en);
  const r = app.events.collect(user.id, event);
  if (!r) throw new RequestError('There is no reward to collect.', en);
  app.log.info('event', `player ${user.user_id} collected ${r.gift.chips} coins and ${r.gift.diamonds} gems from ${event.event_id}`);
  return success(en, {
    event_id: event.event_id, gifts_chips: r.gift.chips, gifts_diamonds: r.gift.diamonds,
    chips: r.user.chips, diamonds: r.user.diamonds,
    event_collect_reward: app.events.progress(user.id, event.event_id).collected,
  }, 'Reward collected successfully.');
}
