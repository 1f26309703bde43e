#pragma once

#include "tests/support/scripted_http_server.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QUrlQuery>

#include <functional>
#include <optional>

// An OAuth2 authorization server on loopback (plain http, which the client allows only for
// this machine): /authorize sends the browser back to the redirect with a code, /token trades
// a code (with its PKCE verifier) or a refresh token for tokens. It keeps which tokens are
// valid, so that a test can revoke them or let them expire, and can be told to misbehave.
class FakeAuthorizationServer
{
public:
    const QString clientId = QStringLiteral("test-client-id");

    FakeAuthorizationServer()
    {
        http.setHandler([this](const ScriptedHttpServer::Request &r) { return handle(r); });
    }

    QUrl authorizeUrl() const { return http.url(QStringLiteral("/authorize")); }
    QUrl tokenUrl() const { return http.url(QStringLiteral("/token")); }

    // How long the access tokens it hands out say they last.
    int expiresIn = 3600;
    // Whether a refresh also hands out a new refresh token (Microsoft's way).
    bool rotateRefreshTokens = false;
    // Instead of the code: this error in the redirect (access_denied, ...).
    QByteArray redirectError;
    QByteArray redirectErrorDescription;
    // The redirect carries this state instead of the one the client sent.
    std::optional<QByteArray> redirectState;
    // The answer of /token instead of the proper one.
    std::optional<ScriptedHttpServer::Answer> tokenAnswer;

    // The access tokens valid now; the newest is last.
    QStringList accessTokens;
    QSet<QString> refreshTokens;
    int tokenRequests = 0;
    // The forms /token got, decoded.
    QList<QUrlQuery> tokenForms;

    // Called whenever the valid access tokens change (one handed out, some expired or
    // revoked), so that a mail server of the test can take only the current one.
    std::function<void()> accessTokensChanged;

    void revokeAll()
    {
        refreshTokens.clear();
        expireAccessTokens();
    }
    // The access tokens run out; the refresh tokens still buy new ones.
    void expireAccessTokens()
    {
        accessTokens.clear();
        if (accessTokensChanged)
            accessTokensChanged();
    }
    QString currentAccessToken() const
    {
        return accessTokens.isEmpty() ? QString() : accessTokens.last();
    }

    ScriptedHttpServer http;

private:
    struct Grant
    {
        QString challenge;
        QString redirectUri;
    };

    static ScriptedHttpServer::Answer json(int status, const QByteArray &body)
    {
        return ScriptedHttpServer::response(status, status == 200 ? "OK" : "Bad Request",
                                            {{"Content-Type", "application/json"}}, body);
    }

    ScriptedHttpServer::Answer handle(const ScriptedHttpServer::Request &request)
    {
        const QUrl target(QStringLiteral("http://x") + QString::fromLatin1(request.target));
        if (target.path() == QLatin1String("/authorize"))
            return authorize(QUrlQuery(target));
        if (target.path() == QLatin1String("/token") && request.method == "POST") {
            ++tokenRequests;
            QUrlQuery form(QString::fromLatin1(request.body));
            tokenForms.append(form);
            if (tokenAnswer)
                return *tokenAnswer;
            return token(form);
        }
        return ScriptedHttpServer::response(404, "Not Found");
    }

    ScriptedHttpServer::Answer authorize(const QUrlQuery &query)
    {
        const QString redirect =
            query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        if (query.queryItemValue(QStringLiteral("response_type")) != QLatin1String("code")
            || query.queryItemValue(QStringLiteral("client_id")) != clientId
            || query.queryItemValue(QStringLiteral("code_challenge_method"))
                   != QLatin1String("S256")
            || !redirect.startsWith(QLatin1String("http://127.0.0.1:")))
            return ScriptedHttpServer::response(400, "Bad Request");
        QUrlQuery back;
        const QByteArray state =
            redirectState
                ? *redirectState
                : query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toLatin1();
        back.addQueryItem(QStringLiteral("state"),
                          QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(state))));
        if (!redirectError.isEmpty()) {
            back.addQueryItem(QStringLiteral("error"), QString::fromLatin1(redirectError));
            back.addQueryItem(QStringLiteral("error_description"),
                              QString::fromLatin1(QUrl::toPercentEncoding(
                                  QString::fromLatin1(redirectErrorDescription))));
        } else {
            const QString code = QStringLiteral("code-%1").arg(++m_issued);
            m_codes.insert(code,
                           {query.queryItemValue(QStringLiteral("code_challenge")), redirect});
            back.addQueryItem(QStringLiteral("code"), code);
        }
        QUrl location(redirect);
        location.setQuery(back);
        return ScriptedHttpServer::response(302, "Found", {{"Location", location.toEncoded()}});
    }

    ScriptedHttpServer::Answer token(const QUrlQuery &form)
    {
        auto value = [&form](const char *name) {
            return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
        };
        if (value("client_id") != clientId)
            return json(401, R"({"error":"invalid_client"})");
        const QString grant = value("grant_type");
        if (grant == QLatin1String("authorization_code")) {
            const auto found = m_codes.constFind(value("code"));
            if (found == m_codes.cend())
                return json(400, R"({"error":"invalid_grant","error_description":"unknown code"})");
            const Grant issued = *found;
            m_codes.erase(found); // a code is good once
            const QString challenge = QString::fromLatin1(
                QCryptographicHash::hash(value("code_verifier").toLatin1(),
                                         QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            if (value("code_verifier").isEmpty() || challenge != issued.challenge)
                return json(
                    400,
                    R"({"error":"invalid_grant","error_description":"PKCE verification failed"})");
            if (value("redirect_uri") != issued.redirectUri)
                return json(
                    400,
                    R"({"error":"invalid_grant","error_description":"redirect_uri mismatch"})");
            return issue(true);
        }
        if (grant == QLatin1String("refresh_token")) {
            const QString refresh = value("refresh_token");
            if (!refreshTokens.contains(refresh))
                return json(
                    400,
                    R"({"error":"invalid_grant","error_description":"AADSTS70000: The provided grant has expired or was revoked."})");
            if (rotateRefreshTokens)
                refreshTokens.remove(refresh);
            return issue(rotateRefreshTokens);
        }
        return json(400, R"({"error":"unsupported_grant_type"})");
    }

    ScriptedHttpServer::Answer issue(bool withRefreshToken)
    {
        const QString access = QStringLiteral("access-%1-tok").arg(++m_issued);
        accessTokens.append(access);
        if (accessTokensChanged)
            accessTokensChanged();
        QByteArray body = R"({"token_type":"Bearer","access_token":")" + access.toLatin1()
                          + R"(","expires_in":)" + QByteArray::number(expiresIn);
        if (withRefreshToken) {
            const QString refresh = QStringLiteral("refresh-%1-tok").arg(++m_issued);
            refreshTokens.insert(refresh);
            body += R"(,"refresh_token":")" + refresh.toLatin1() + '"';
        }
        return json(200, body + '}');
    }

    int m_issued = 0;
    QHash<QString, Grant> m_codes;
};

// The user's browser as far as a sign-in needs one: it follows the authorization address and
// the redirects it gets, to the program's listener; what it shows at the end is in page.
class FakeBrowser
{
public:
    void open(const QUrl &url)
    {
        QNetworkReply *reply = m_network.get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            page = reply->readAll();
            finalUrl = reply->url();
            done = true;
            reply->deleteLater();
        });
    }
    bool done = false;
    int status = 0;
    QByteArray page;
    QUrl finalUrl;

private:
    QNetworkAccessManager m_network;
};
