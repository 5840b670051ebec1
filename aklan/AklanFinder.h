#pragma once

#include "aklan/AklanSCom.h"

#include <memory>

// The finder of the AK LAN component: finds a connection described in an ini file and hands
// out a new connection object for it.
//
// The ini file holds one section per connection, named after it:
//   Role=Server|Client     server listens for its partner, client connects to it (required)
//   Host=...               client: the partner's address or name (required);
//                          server: the address to listen on (default: all)
//   Port=...               client: 1..65535 (required); server: 0..65535, 0 lets the system choose
//   SpoolLimit=1000        sends kept while not connected (0..1000000)
//   MaxTelegramSize=1048576  longest telegram accepted or sent, in bytes (64..67108864)
//   HandshakeTimeoutMS=10000 time a partner has from the TCP connect to its Hello (10..600000)
class TAklanFinder
{
public:
    // The only server type: "AKLANS".
    static const QString ServerType;

    // Throws EAklanError when the server type is unknown, the ini file or the connection's
    // section is missing, or a key is invalid. Releasing the last reference closes the
    // connection and frees the object.
    std::shared_ptr<IAklanSCom> GetConnection(const QString &AServerType, const QString &AIniFile,
                                              const QString &AConnectionName) const;
};
