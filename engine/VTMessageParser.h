#pragma once

#include "engine/VTCustomTask.h"

// The script-only task: checks and edits each message with the hooks "ValidateMessage",
// "EditMessageID" and "EditMessage" and passes it on. It runs only with an active script:
// without one it never reports itself started and keeps every message it receives.
class TVTMessageParser : public TCustomTask
{
    Q_OBJECT

public:
    TVTMessageParser();

    bool Active() const override { return FActive; }
    // Name, or "Script task [n]" with the position in the flow counted from 1.
    QString Description() const override;
    TVTInterfaceType TaskType() const override { return vitPascalScript; }
    static QString EmptyParams();
    static QString EmptyScript();
    void Start() override;

protected:
    void DoAfterMessageIn(TVTMessage &Msg, bool &Valid) override;
    void DoHandleMessage(TVTMessage &Msg, bool &Handled) override;

    bool FActive = false;
};
