/*
 * Rejects an address at its first forbidden character, without checking its syntax.
 */
#include "notify/mail_address.h"

bool MailAddress::isAcceptable(const QString &address)
{
    if (address.isEmpty())
        return false;
    for (const QChar ch : address) {
        // Other_Control covers CR, LF, NUL and DEL.
        if (ch == u'<' || ch == u'>' || ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}
