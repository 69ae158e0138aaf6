#pragma once

namespace orvanel {

// Whoever runs the boot loader server's events: while a socket is watched, a datagram
// waiting on it is handed to the server (OnReadable) as soon as it arrives. The server
// watches exactly the sockets it reads in its state, so none is left waiting unread.
class SocketWatch {
public:
    virtual ~SocketWatch() = default;
    virtual void Watch(int socket) = 0;
    // Nothing happens for a socket not watched.
    virtual void Unwatch(int socket) = 0;
};

}  // namespace orvanel
