#pragma once

#include "DesktopTool.h"

#include <QString>

struct TMailDraft
{
    QString To;
    QString Subject;
    QString Body;
    // A file to attach; empty for none.
    QString Attachment;
};

// Opens the user's mail program with a new mail filled from Draft, through Program
// ("xdg-email" or a program with its arguments) started with an argument list, never through
// a shell. When Program cannot be started, a mailto: link is opened instead; such a link
// cannot carry an attachment, so the attachment's path is added to the body.
// False when nothing could be started or the mail program ended with an error; ErrorText then
// says why in one line for a log rather than for the user. A mail program that fails only after
// its verdict was awaited (gui/DesktopTool.h) gives its reason to OnLateFailure.
bool ComposeMail(const TMailDraft &Draft, QString &ErrorText,
                 const QString &Program = QStringLiteral("xdg-email"),
                 const TDesktopToolFailure &OnLateFailure = {});
