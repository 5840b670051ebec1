/*
 * Each exception keeps its message twice: as text, and as UTF-8 for what().
 */
#include "Exceptions.h"

Exception::Exception(const QString &Message) : FMessage(Message), FWhat(Message.toUtf8()) {}

EOSError::EOSError(const QString &Message, int ErrorCode) : Exception(Message), FErrorCode(ErrorCode) {}
