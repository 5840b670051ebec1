/*
 * Reads each routing table as lines of whitespace-separated fields and stops at the first default
 * route that is up.
 */
#include "DefaultRoute.h"

#include <QList>

bool HasDefaultRoute(const QByteArray &AIpv4Routes, const QByteArray &AIpv6Routes)
{
    constexpr unsigned RouteUp = 1;
    const QList<QByteArray> V4 = AIpv4Routes.split('\n');
    for (qsizetype I = 1; I < V4.size(); ++I) { // the first line names the columns
        const QList<QByteArray> F = V4.at(I).simplified().split(' ');
        bool Ok = false;
        // IPv4 lines: field 1 is the destination in hex and field 3 the flags; destination
        // 00000000 with the up bit set is a default route.
        if (F.size() > 3 && F.at(1) == "00000000" && (F.at(3).toUInt(&Ok, 16) & RouteUp) && Ok)
            return true;
    }
    for (const QByteArray &Line : AIpv6Routes.split('\n')) {
        const QList<QByteArray> F = Line.simplified().split(' ');
        bool Ok = false;
        // IPv6 lines: a destination of 32 zeros with prefix length 00, flags in field 8 and device
        // in field 9; a route through lo does not count.
        if (F.size() > 9 && F.at(0) == QByteArray(32, '0') && F.at(1) == "00" && F.at(9) != "lo"
            && (F.at(8).toUInt(&Ok, 16) & RouteUp) && Ok)
            return true;
    }
    return false;
}
