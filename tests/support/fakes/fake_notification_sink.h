#pragma once

#include "platform/notification_sink.h"

#include <QList>

// Records each notification; the test answers one as the user would with respond().
class FakeNotificationSink final : public NotificationSink
{
public:
    struct Shown
    {
        Token token;
        QString summary;
        QString eventTime;
        QString mailResult;
        ResponseHandler onResponse;
        bool open = true;
        int updates = 0;
    };

    bool isAvailable() const override { return available; }

    Token show(const QString &summary, const QString &eventTime, const QString &mailResult,
               ResponseHandler onResponse) override
    {
        if (!available)
            return 0;
        const Token token = Token(shown.size()) + 1;
        shown.append(Shown{token, summary, eventTime, mailResult, std::move(onResponse)});
        return token;
    }

    void close(Token token) override
    {
        if (Shown *s = find(token); s && s->open) {
            s->open = false;
            closedByCaller.append(token);
        }
    }

    void update(Token token, const QString &mailResult) override
    {
        if (Shown *s = find(token); s && s->open) {
            s->mailResult = mailResult;
            ++s->updates;
        }
    }

    // The user's answer to an open notification; ignored for one that is no longer open.
    void respond(Token token, NotificationResponse response)
    {
        Shown *s = find(token);
        if (!s || !s->open)
            return;
        s->open = false;
        // A copy: the handler may show another notification, which moves the list.
        const ResponseHandler handler = s->onResponse;
        if (handler)
            handler(token, response);
    }

    Shown *find(Token token)
    {
        return token >= 1 && token <= Token(shown.size()) ? &shown[qsizetype(token) - 1] : nullptr;
    }

    bool available = true;
    QList<Shown> shown;
    QList<Token> closedByCaller;
};
