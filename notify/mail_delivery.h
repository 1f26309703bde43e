#pragma once

#include "platform/alert_opener.h"

#include <QString>

// How the delivery of one mail to its server ended: whether the server took it, and what else
// the conversation met on the way. The mailer shows nothing itself: it reports what the server
// said, and the code that asked for the mail decides which windows that opens.
struct MailDelivery
{
    bool sent = false;
    QString reason; // why it failed; empty when sent
    // How many reads of the server's data held "Relaying denied" (in exactly that letter case,
    // anywhere in a reply, also when the words were split between two reads). Each of them
    // stands for a relaying-denied window of its own, whatever sent says.
    int relayingDeniedReads = 0;
    // When the server's certificate did not verify: that certificate's SHA-256 fingerprint in
    // lower-case hex, which the user may choose to trust for this server (MailServer's
    // trustedCertificate). Empty otherwise, also when a trusted certificate was accepted.
    QString untrustedCertificate = {};
    // Whether the reason may pass by itself, so that the same mail may go through later: no
    // route or no answer, a connection refused or cut, a TLS handshake that never completed, a
    // 4xx reply. A refusal that stays (5xx, a certificate that did not verify, a sign-in
    // refused, a setting that cannot work) leaves it false.
    bool transient = false;
};

// A failure whose reason may pass.
inline MailDelivery transientFailure(const QString &reason)
{
    MailDelivery delivery{false, reason};
    delivery.transient = true;
    return delivery;
}

// The program's own words, kept as they stand (capital D included): the window that tells of
// a server's "Relaying denied". Opened once for each read counted in relayingDeniedReads,
// before the window of the alarm or the test mail whose conversation it was.
inline const QString kRelayingDeniedAlert = QStringLiteral(
    "Mail server responded: Relaying Denied - Your message was most likely not sent.");

// The relaying-denied windows a delivery stands for, for the caller to open before its own.
inline void openRelayingDeniedAlerts(const MailDelivery &delivery, AlertOpener &alerts)
{
    for (int i = 0; i < delivery.relayingDeniedReads; ++i)
        alerts.openAlert(kRelayingDeniedAlert);
}
