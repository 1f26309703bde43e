#pragma once

#include <QString>

#include <functional>

// Message boxes titled "Brindlecap". They are shown without a nested event loop: the call
// returns at once and onDismissed runs when the user has pressed OK.
class MessageBoxes
{
public:
    enum class Icon
    {
        None,
        Information,
        Warning
    };

    virtual ~MessageBoxes() = default;
    virtual void show(Icon icon, const QString &text, std::function<void()> onDismissed = {}) = 0;
    // A question with Yes and No (the default, also for closing the box); answered gets true
    // for Yes.
    virtual void ask(const QString &text, std::function<void(bool yes)> answered) = 0;
};
