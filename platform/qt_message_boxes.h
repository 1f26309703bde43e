#pragma once

#include "message_boxes.h"

// Window-modal QMessageBox opened with open(), so no nested event loop runs.
class QtMessageBoxes final : public MessageBoxes
{
public:
    void show(Icon icon, const QString &text, std::function<void()> onDismissed = {}) override;
};
