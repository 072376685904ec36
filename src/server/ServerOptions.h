#pragma once
// What an operator may set on the command line of orvix-server.
#include <QtGlobal>

struct ServerOptions {
    // Connections from one address at a time; 0 for no limit.
    int maxPerAddress = 16;
    // A connection that has sent nothing at all for this long is closed.
    int idleSeconds = 120;
    // A reader with lines waiting that has taken nothing for this long is
    // disconnected.
    int stallSeconds = 60;
    // The most memory the whole server may use, queues and connections alike.
    qint64 memoryLimit = 256LL * 1024 * 1024;
};
