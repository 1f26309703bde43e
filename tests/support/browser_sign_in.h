#pragma once

#include "notify/oauth2.h"
#include "tests/support/fake_authorization_server.h"
#include "tests/support/test_util.h"

#include <QObject>

#include <optional>

namespace testutil {

// Runs flow's sign-in as a user would: the browser follows the authorization address and the
// redirect to the program's listener. The flow's result, or nothing when it did not start or
// did not end within waitMs.
inline std::optional<OAuthResult> signInWithBrowser(OAuthSignIn &flow, int waitMs)
{
    std::optional<OAuthResult> result;
    // Gone with this call, and the connection with it: a late answer writes nowhere.
    QObject listening;
    QObject::connect(&flow, &OAuthSignIn::finished, &listening,
                     [&result](const OAuthResult &r) { result = r; });
    const std::optional<QUrl> address = flow.start();
    if (!address)
        return std::nullopt;
    FakeBrowser browser;
    browser.open(*address);
    waitUntil([&] { return result.has_value(); }, waitMs);
    return result;
}

} // namespace testutil
