#pragma once
// Every feature's message handlers, registered into GS's message table when
// GS is made. One file per feature; each registers only its own event codes.
class GS;

namespace messages {
void registerAccount(GS& gs);
void registerLobby(GS& gs);
void registerSocial(GS& gs);
void registerEvents(GS& gs);
void registerWallet(GS& gs);
void registerTable(GS& gs);

inline void registerAll(GS& gs) {
    registerAccount(gs);
    registerLobby(gs);
    registerSocial(gs);
    registerEvents(gs);
    registerWallet(gs);
    registerTable(gs);
}
}  // namespace messages
