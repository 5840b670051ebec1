/*
 * Turns enumeration ordinals into fixed Latin-1 texts through one bounds-checked lookup. Each
 * table lists the texts in the order of its enumeration.
 */
#include "engine/VTTaskNames.h"

#include <array>

namespace {

template <std::size_t N>
QString textAt(const std::array<const char *, N> &Texts, int Index, const char *Default)
{
    // An out-of-range ordinal gets the default text. For example, InterfaceTypeToStr(11) gives
    // "Unknown", and InterfaceTypeToStr(-1) does too.
    if (Index < 0 || Index >= int(N))
        return QString::fromLatin1(Default);
    return QString::fromLatin1(Texts[std::size_t(Index)]);
}

} // namespace

QString InterfaceTypeToStr(int AType)
{
    static const std::array<const char *, 11> Texts = {
        "Unknown",      "File polling", "TCP/IP server", "TCP/IP client",
        "Aklan server", "Aklan client", "Pascal script", "OPC client",
        "File",         "RFC1006 Server", "RFC1006 Client"};
    return textAt(Texts, AType, "Unknown");
}

QString TaskCategoryToStr(int ACategory)
{
    // vtcUndefined (0) and vtcFlowOptions (5) both give the empty text.
    static const std::array<const char *, 6> Texts = {"", "Inbound", "Loop", "Outbound",
                                                      "Message parser", ""};
    return textAt(Texts, ACategory, "");
}

QString TaskEventTypeToStr(int AEventType)
{
    static const std::array<const char *, 16> Texts = {
        "",
        "task started",
        "task stopped",
        "connected",
        "disconnected",
        "client connected",
        "accepted",
        "client disconnected",
        "message sent",
        "message received",
        "error",
        "message processed",
        "invalid message",
        "new file",
        "file not processed",
        "script executed"};
    return textAt(Texts, AEventType, "");
}

QString TaskStateToStr(int AState)
{
    // tsUndefined (0) gives the empty text, like any ordinal outside 0 to 3.
    static const std::array<const char *, 4> Texts = {"", "active", "error", "disconnected"};
    return textAt(Texts, AState, "");
}
