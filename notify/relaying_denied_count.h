#pragma once

#include <QByteArray>

// Counts the reads of a server's data that hold "Relaying denied", in exactly that letter
// case, whatever the reply they belong to. Each read that holds the words counts once. The end
// of each read is kept and looked at again with the next one, so that the words are seen also
// where TCP split them; words that one read held whole are not counted again with the next.
class RelayingDeniedCount
{
public:
    // One read of the connection, as it came.
    void take(const QByteArray &read);
    int reads() const { return m_reads; }

private:
    QByteArray m_tail; // the end of the previous read, one byte short of the words
    int m_reads = 0;
};
