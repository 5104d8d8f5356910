#pragma once
// What GS knows of the connection manager (core/socket_handler.h), which
// implements both: the connection's state, and where requests go.
#include "net/json_value.h"

// What GS knows of the connection manager.
class Connection {
public:
    virtual ~Connection() = default;
    // The transport to the game server is open.
    virtual bool isSocketConnected() const = 0;
    // The connection was lost and no sign-in has completed since: the network-lost overlay shows.
    virtual bool isNetworkLost() const = 0;
    // A sign-in reply arrived: whatever loss there was is over.
    virtual void onSignedIn() = 0;
    // Closes the connection so that recovery connects, signs in and rejoins again.
    virtual void dropConnection() {}
};

// Where requests go: the connection manager sends them.
class RequestSender {
public:
    virtual ~RequestSender() = default;
    virtual void sendRequest(const JsonValue& message) = 0;
};
