#pragma once

#include "platform/message_boxes.h"

#include <QList>

// Records every box. By default a box stays open until the test dismisses it; with
// autoDismiss set it is answered at once.
class FakeMessageBoxes final : public MessageBoxes
{
public:
    struct Box {
        Icon icon;
        QString text;
        std::function<void()> onDismissed;
        bool dismissed = false;
    };

    void show(Icon icon, const QString &text, std::function<void()> onDismissed = {}) override
    {
        m_boxes.append(Box{icon, text, std::move(onDismissed)});
        if (autoDismiss)
            dismiss(m_boxes.size() - 1);
    }

    // Presses OK on box i (the oldest still open when i is -1).
    void dismiss(qsizetype i = -1)
    {
        if (i < 0) {
            for (i = 0; i < m_boxes.size() && m_boxes[i].dismissed; ++i) {}
        }
        if (i >= m_boxes.size() || m_boxes[i].dismissed)
            return;
        m_boxes[i].dismissed = true;
        auto callback = m_boxes[i].onDismissed;
        if (callback)
            callback();
    }
    void dismissAll()
    {
        for (qsizetype i = 0; i < m_boxes.size(); ++i)
            dismiss(i);
    }

    const QList<Box> &boxes() const { return m_boxes; }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &b : m_boxes)
            out << b.text;
        return out;
    }
    void clear() { m_boxes.clear(); }

    bool autoDismiss = false;

private:
    QList<Box> m_boxes;
};
