#pragma once

#include <QByteArray>

// Whether the kernel's routing tables (the text of /proc/net/route and /proc/net/ipv6_route)
// hold a default route that is up, other than through the loopback device.
bool HasDefaultRoute(const QByteArray &AIpv4Routes, const QByteArray &AIpv6Routes);
