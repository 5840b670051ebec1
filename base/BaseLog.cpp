/*
 * Keeps one sink for the whole process in a function-local static, and sends each message to it,
 * or to qWarning while it is empty.
 */
#include "BaseLog.h"

#include <QtGlobal>

namespace {

TBaseLogSink &sink()
{
    static TBaseLogSink Sink;
    return Sink;
}

} // namespace

void SetBaseLogSink(TBaseLogSink ASink)
{
    sink() = std::move(ASink);
}

void BaseLog(const QString &AMsg)
{
    if (sink())
        sink()(AMsg);
    else
        qWarning("%s", qUtf8Printable(AMsg));
}
