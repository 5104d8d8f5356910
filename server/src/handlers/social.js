// Friends and invitations. The fields were checked against protocol.js before these run. A refused
// request is an error reply to its sender and reaches nobody else. A friend request or an invitation
// that goes out gets no reply: the sender's client shows its own confirmation, and an "addFriend" or
// "inviteFriend" to the sender would open the pop-up meant for the other player.
import { RequestError, reply, success } from '../envelope.js';
import { freeSeats } from '../table/state.js';

export const socialTexts = {
  notFound: 'Player not found.',
  notForBots: 'This player cannot be added as a friend.',
  yourself: 'You cannot send a friend request to yourself.',
  alreadyFriends: 'Already friends with this player.',
  alreadyAsked: 'Already sent a friend request to this player.',
  noRequest: 'There is no friend request from this player.',
  notFriend: 'This player is not your friend.',
  notAtTable: 'You can invite friends only to the private table you sit at.',
  friendSeated: 'Your friend is already at a table.',
  tooSoon: 'Please wait a moment before inviting this friend again.',
  unreachable: 'Your friend is offline and cannot be reached.',
  noInvitation: 'There is no invitation from this player.',
};

// How long an invitation can still be declined (it may come back from a tapped notification).
const invitationLifeMs = 60 * 60 * 1000;

function otherPlayer(app, en, playerId) {
  const other = app.store.findByPlayerId(playerId);
  if (!other) throw new RequestError(socialTexts.notFound, en);
  return other;
}

const who = (row) => ({ userName: row.user_name, playerId: row.player_id });

// Waiting requests to this player, shown again after each sign-in: a pop-up missed or let run out must
// not leave a request nobody can answer.
export function waitingRequests(app, userId) {
  return app.store.friendRequestsTo(userId).map((from) => reply('addFriend', who(from), { message: 'sent a friend request!' }));
}

function befriended(app, requester, responder) {
  // To the one who asked: their client shows "<name> accepted your friend request!".
  app.sendTo(requester.id, reply('addFriendResponse', who(responder), { message: 'Friend request accepted Successfully' }));
}

export async function addFriend(app, socket, data, user) {
  const en = 'addFriend';
  const { store } = app;
  const other = otherPlayer(app, en, data.playerId);
  if (other.id === user.id) throw new RequestError(socialTexts.yourself, en);
  if (other.is_bot === 1) throw new RequestError(socialTexts.notForBots, en);
  if (store.areFriends(user.id, other.id)) throw new RequestError(socialTexts.alreadyFriends, en);
  if (store.hasFriendRequest(user.id, other.id)) throw new RequestError(socialTexts.alreadyAsked, en);
  const now = app.clock.now();
  if (store.hasFriendRequest(other.id, user.id)) {
    // Both asked: that is a yes from each.
    store.acceptFriendRequest(other.id, user.id, now);
    app.log.info('social', `players ${user.user_id} and ${other.user_id} asked each other and are friends`);
    befriended(app, other, user);
    befriended(app, user, other);
    return null;
  }
  store.addFriendRequest(user.id, other.id, now);
  app.log.info('social', `player ${user.user_id} asked ${other.user_id} to be friends`);
  app.sendTo(other.id, reply('addFriend', who(user), { message: 'sent a friend request!' }));
  return null;
}

export async function addFriendResponse(app, socket, data, user) {
  const en = 'addFriendResponse';
  const { store } = app;
  const requester = otherPlayer(app, en, data.playerId);
  if (data.accept === 'yes') {
    if (!store.acceptFriendRequest(requester.id, user.id, app.clock.now())) throw new RequestError(socialTexts.noRequest, en);
    app.log.info('social', `players ${requester.user_id} and ${user.user_id} are friends`);
    befriended(app, requester, user);
    // Neither "Successfully" nor "Request Decline": the responder's client asks for its list itself.
    return success(en, who(requester), 'Friend added.');
  }
  if (!store.declineFriendRequest(requester.id, user.id)) throw new RequestError(socialTexts.noRequest, en);
  app.sendTo(requester.id, reply(en, who(user), { message: 'Friend Request Declined' }));
  return success(en, who(requester), 'The friend request was declined.');
}

export async function removeFriend(app, socket, data, user) {
  const en = 'removeFriend';
  const other = otherPlayer(app, en, data.playerId);
  if (!app.store.removeFriendship(user.id, other.id)) throw new RequestError(socialTexts.notFriend, en);
  app.log.info('social', `player ${user.user_id} removed ${other.user_id} from friends`);
  app.sendTo(other.id, reply(en, { playerId: user.player_id }));
  return success(en, { playerId: other.player_id }, 'Friend removed Successfully.');
}

// Invitations sent, by inviter and invitee: when (for the interval) and to which table.
function invitations(app) {
  app.invitations ??= new Map();
  return app.invitations;
}
const pairKey = (from, to) => `${from}:${to}`;

function forgetOldInvitations(list, now) {
  if (list.size < 1000) return;
  for (const [key, inv] of list) if (now - inv.at > invitationLifeMs) list.delete(key);
}

// An invitation another process of the cluster sent to a player who may be connected here, so that their
// decline is taken here too (cluster/presence.js share). Checked: it comes over the shared adapter.
export function rememberInvitation(app, inv) {
  if (!inv || !Number.isInteger(inv.from) || !Number.isInteger(inv.to) || !Number.isFinite(inv.at)
    || typeof inv.code !== 'string') return;
  const list = invitations(app);
  forgetOldInvitations(list, inv.at);
  list.set(pairKey(inv.from, inv.to), { at: inv.at, code: inv.code });
}

export async function inviteFriend(app, socket, data, user) {
  const en = 'inviteFriend';
  const { store, tables } = app;
  const code = String(data.code);
  const table = tables.tableOf(user.id);
  if (!table || !table.isPrivate || table.code !== code) throw new RequestError(socialTexts.notAtTable, en);
  const friend = otherPlayer(app, en, data.playerId);
  if (!store.areFriends(user.id, friend.id)) throw new RequestError(socialTexts.notFriend, en);
  // A table of another process of the cluster is known here by the friend's row only.
  const seatedElsewhere = app.clusterPresence && !app.connectedHere(friend.id) && friend.tbid;
  if (tables.tableIdOf(friend.id) !== undefined || seatedElsewhere) throw new RequestError(socialTexts.friendSeated, en);
  // The inviter sits at this table, so telling him its state gives nothing away.
  if (freeSeats(table).length === 0) throw new RequestError('This table is full.', en);
  if (table.status !== 'waiting') throw new RequestError('This game has already started.', en);
  const now = app.clock.now();
  const list = invitations(app);
  const key = pairKey(user.id, friend.id);
  const last = list.get(key);
  const intervalMs = app.config.social.inviteIntervalSeconds * 1000;
  if (last && now >= last.at && now - last.at < intervalMs) throw new RequestError(socialTexts.tooSoon, en);

  if (app.isOnline(friend.id)) {
    app.sendTo(friend.id, reply(en, { ...who(user), code, tblBootedAmount: table.bv }, { message: 'invited you to play' }));
  } else {
    // Offline: a push notification, nothing kept for the game's next sign-in.
    const sent = app.push.notifyPlayer(friend.player_id, {
      title: 'Friendly Battle',
      body: `${user.user_name} invited you to play Ludo!`,
      data: { code, coins: String(table.bv), players: user.player_id, username: user.user_name },
    });
    if (sent === 0) throw new RequestError(socialTexts.unreachable, en);
  }
  forgetOldInvitations(list, now);
  list.set(key, { at: now, code });
  // A friend connected to another process declines there.
  if (!app.connectedHere(friend.id)) app.clusterPresence?.share('invitation', { from: user.id, to: friend.id, at: now, code });
  app.log.info('social', `player ${user.user_id} invited ${friend.user_id} to table ${table.id}`);
  return null;
}

export async function inviteFriendDecline(app, socket, data, user) {
  const en = 'inviteFriendDecline';
  const inviter = otherPlayer(app, en, data.playerId);
  const list = invitations(app);
  const key = pairKey(inviter.id, user.id);
  const inv = list.get(key);
  if (!inv || app.clock.now() - inv.at > invitationLifeMs) throw new RequestError(socialTexts.noInvitation, en);
  list.delete(key);
  // Exactly "Successfully": the inviter's client then shows "<name> declined your Friendly Battle request.".
  app.sendTo(inviter.id, reply(en, who(user), { message: 'Successfully' }));
  return success(en, {}, 'Invitation declined.');
}
