#pragma once

#include "platform/message_boxes.h"

// Application-modal QMessageBox that is shown, not exec()'d, so no nested event loop runs.
class QtMessageBoxes final : public MessageBoxes
{
public:
    void show(Icon icon, const QString &text, std::function<void()> onDismissed = {}) override;
    void ask(const QString &text, std::function<void(bool yes)> answered) override;
};
