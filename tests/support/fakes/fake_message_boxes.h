#pragma once

#include "platform/message_boxes.h"

#include <QList>

// Records every box. By default a box stays open until the test dismisses it; with
// autoDismiss set it is answered at once.
class FakeMessageBoxes final : public MessageBoxes
{
public:
    struct Box
    {
        Icon icon;
        QString text;
        std::function<void()> onDismissed;
        bool dismissed = false;
        // For a question: called with the answer; dismissing it answers No.
        std::function<void(bool)> onAnswered = {};
    };

    void show(Icon icon, const QString &text, std::function<void()> onDismissed = {}) override
    {
        m_boxes.append(Box{icon, text, std::move(onDismissed)});
        if (autoDismiss)
            dismiss(m_boxes.size() - 1);
    }

    void ask(const QString &text, std::function<void(bool yes)> answered) override
    {
        m_boxes.append(Box{Icon::None, text, {}, false, std::move(answered)});
        questions.append(text);
        if (autoDismiss)
            dismiss(m_boxes.size() - 1);
    }
    // Answers the oldest open question.
    void answer(bool yes)
    {
        for (qsizetype i = 0; i < m_boxes.size(); ++i) {
            if (!m_boxes[i].dismissed && m_boxes[i].onAnswered) {
                m_boxes[i].dismissed = true;
                auto callback = m_boxes[i].onAnswered;
                callback(yes);
                return;
            }
        }
    }
    QStringList questions;

    // Presses OK on box i (the oldest still open when i is -1).
    void dismiss(qsizetype i = -1)
    {
        if (i < 0) {
            for (i = 0; i < m_boxes.size() && m_boxes[i].dismissed; ++i) {}
        }
        if (i >= m_boxes.size() || m_boxes[i].dismissed)
            return;
        m_boxes[i].dismissed = true;
        if (m_boxes[i].onAnswered) {
            auto answered = m_boxes[i].onAnswered;
            answered(false);
            return;
        }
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
