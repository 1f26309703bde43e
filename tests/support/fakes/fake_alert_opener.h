#pragma once

#include "platform/alert_opener.h"

#include <QList>
#include <QStringList>

// Keeps every request, in order; texts holds their notices as they opened, shown the notices
// each window shows now (after the updates of an updatable one), history every notice as it
// appeared, an opened window's or an update's. A test closes a window as the user would with
// close().
class FakeAlertOpener final : public AlertOpener
{
public:
    struct Note
    {
        QString summary;
        QString text;
    };

    using AlertOpener::openAlert;
    void openAlert(const AlertRequest &request) override
    {
        const qsizetype index = requests.size();
        requests.append(request);
        texts.append(request.text);
        shown.append(request.text);
        history.append(request.text);
        open.append(true);
        if (request.onUpdatable)
            request.onUpdatable([this, index](const QString &text) {
                if (open.value(index)) {
                    shown[index] = text;
                    history.append(text);
                    ++updates;
                }
            });
    }
    void showNote(const QString &summary, const QString &text) override
    {
        notes.append(Note{summary, text});
    }

    // The user closes the window opened index-th.
    void close(qsizetype index)
    {
        if (!open.value(index))
            return;
        open[index] = false;
        if (requests[index].onClosed)
            requests[index].onClosed();
    }

    QList<AlertRequest> requests;
    QStringList texts;
    QStringList shown;
    QStringList history;
    QList<bool> open;
    int updates = 0;
    QList<Note> notes;
};
