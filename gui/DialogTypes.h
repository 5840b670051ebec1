#pragma once

#include <QtGlobal>

#include <initializer_list>

class QKeyEvent;

// Modal results of the program's dialogs, with the values scripts and callers compare against.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrTryAgain = 10,
    mrContinue = 11,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

// Members of a message-box button set; the enumerator is the member's bit number.
enum TMsgDlgBtn : int {
    mbYes = 0,
    mbNo = 1,
    mbOK = 2,
    mbCancel = 3,
    mbAbort = 4,
    mbRetry = 5,
    mbIgnore = 6,
    mbAll = 7,
    mbNoToAll = 8,
    mbYesToAll = 9,
    mbHelp = 10,
    mbClose = 11
};

// A button set as its 16-bit value: bit n set means member n is present.
using TMsgDlgButtons = quint16;

constexpr TMsgDlgButtons MsgDlgButtons(std::initializer_list<TMsgDlgBtn> Members)
{
    TMsgDlgButtons Set = 0;
    for (TMsgDlgBtn Member : Members)
        Set |= TMsgDlgButtons(1u << Member);
    return Set;
}

// The cancel key (Ctrl+Break): the key events it arrives as on the supported window systems.
bool IsCancelKey(const QKeyEvent *Event);
