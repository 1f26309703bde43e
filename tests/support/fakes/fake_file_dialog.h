/*
 * A file dialog that shows nothing: both choosers append to one list and return, and the callback
 * runs later, inside the test's choose() or cancel().
 */
#pragma once

#include "platform/file_dialog.h"

#include <QList>

// Remembers each request, for a file or a folder; the test answers it with choose() or cancel().
class FakeFileDialog final : public FileDialog
{
public:
    struct Request
    {
        QWidget *owner;
        QString initialDir;
        QString filter;
        std::function<void(std::optional<QString>)> onClosed;
        // Left false by chooseFile(), whose initializer stops at onClosed.
        bool folder = false;
    };

    void chooseFile(QWidget *owner, const QString &initialDir, const QString &filter,
                    std::function<void(std::optional<QString>)> onClosed) override
    {
        requests.append(Request{owner, initialDir, filter, std::move(onClosed)});
    }
    void chooseFolder(QWidget *owner, const QString &initialDir,
                      std::function<void(std::optional<QString>)> onClosed) override
    {
        requests.append(Request{owner, initialDir, QString(), std::move(onClosed), true});
    }
    void choose(const QString &path) { answer(path); }
    void cancel() { answer(std::nullopt); }

    QList<Request> requests;

private:
    void answer(std::optional<QString> result)
    {
        if (requests.isEmpty())
            return;
        // Takes the newest request, which stays in the list afterwards. The callback is copied out
        // because it may open another dialog, and that append can move the list's elements while
        // it runs.
        auto callback = requests.last().onClosed;
        if (callback)
            callback(std::move(result));
    }
};
