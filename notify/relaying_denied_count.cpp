/*
 * Searches each read joined to the end of what came before.
 */
#include "notify/relaying_denied_count.h"

namespace {

const QByteArray kRelayingDenied = QByteArrayLiteral("Relaying denied");

} // namespace

void RelayingDeniedCount::take(const QByteArray &read)
{
    const QByteArray window = m_tail + read;
    // Cut from the window, not from read, so words spread over three small reads still match.
    m_tail = window.right(kRelayingDenied.size() - 1);
    if (window.contains(kRelayingDenied))
        ++m_reads;
}
