#include "calendar_parallel_reader.h"

#include "alarm_time.h"
#include "line_machine.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <latch>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Below this a piece is not worth a thread's start.
constexpr qsizetype kMinPieceBytes = 256 * 1024;
// Several pieces per thread, so that threads that finish early take over the rest, and a
// piece read again costs little.
constexpr int kPiecesPerThread = 4;
constexpr qsizetype kMaxPieces = 4096;

// Where the first BEGIN:VEVENT or BEGIN:VTODO line at or after from starts, or the text's end.
// Such a line follows a CR LF, and so is never the text's first line.
qsizetype pieceStart(std::string_view text, qsizetype from)
{
    constexpr std::string_view kMark = "\r\nBEGIN:V";
    for (size_t at = size_t(std::max<qsizetype>(from, 2) - 2);
         (at = text.find(kMark, at)) != std::string_view::npos; ++at) {
        const std::string_view rest = text.substr(at + kMark.size());
        if (rest.starts_with("EVENT\r\n") || rest.starts_with("TODO\r\n"))
            return qsizetype(at + 2);
    }
    return qsizetype(text.size());
}

struct Pieces
{
    std::string_view text;
    QDateTime keepFrom;
    QString present;
    int count = 0;
    std::vector<std::optional<LineMachine>> machines;
    std::atomic<int> next{0};
    std::latch done;

    Pieces(std::string_view t, const QDateTime &k, int n)
        : text(t), keepFrom(k), present(alarmtime::presentText(k)), count(n),
          machines(size_t(n)), done(n)
    {
    }

    // Only the first piece holds the text's first line.
    qsizetype begin(int piece) const
    {
        if (piece == 0)
            return 0;
        if (piece >= count)
            return qsizetype(text.size());
        return pieceStart(text, qsizetype(text.size() * size_t(piece) / size_t(count)));
    }

    // Feeds the piece's lines. Pieces after the one that reaches the text's end are empty;
    // that one ends with the text after the last CR LF, which is a line too.
    void feed(LineMachine &machine, int piece) const
    {
        const qsizetype size = qsizetype(text.size());
        const qsizetype from = begin(piece), to = begin(piece + 1);
        if (from == size)
            return;
        const QByteArrayView lines(text.data() + from, to - from);
        const qsizetype rest = machine.feedEndedLines(lines);
        if (to == size)
            machine.feedLastLine(lines.sliced(rest));
        else
            Q_ASSERT(rest == lines.size()); // the next piece starts after a CR LF
    }

    // Reads pieces until none is left.
    void work()
    {
        for (int piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            std::optional<LineMachine> &machine = machines[size_t(piece)];
            if (piece == 0)
                machine.emplace(keepFrom);
            else
                machine.emplace(present, LineMachine::Resumed{});
            feed(*machine, piece);
            done.count_down();
        }
    }
};

} // namespace

AlarmList CalendarParallelReader::read(QByteArrayView bytes, const QDateTime &keepFrom,
                                       qsizetype pieceBytes, int threads)
{
    // Empty text has no lines.
    if (bytes.isEmpty())
        return {};
    if (threads <= 0)
        threads = std::max(QThread::idealThreadCount(), 1);
    if (pieceBytes <= 0) {
        pieceBytes = threads > 1 ? std::max(kMinPieceBytes, bytes.size() / (threads * kPiecesPerThread))
                                 : bytes.size();
    }
    const int count = int(std::min<qsizetype>((bytes.size() + pieceBytes - 1) / pieceBytes,
                                              kMaxPieces));
    // Helpers that the pool starts late find no piece left and touch nothing but the shared
    // counters, which they keep alive.
    const auto pieces = std::make_shared<Pieces>(std::string_view(bytes.data(), size_t(bytes.size())),
                                                 keepFrom, std::max(count, 1));
    const int helpers = std::min(threads, pieces->count) - 1;
    for (int i = 0; i < helpers; ++i)
        QThreadPool::globalInstance()->start([pieces] { pieces->work(); });
    pieces->work();
    pieces->done.wait();

    // In order: each piece's run stands when the lines before it left nothing behind;
    // otherwise its lines go to the machine that read those lines.
    std::vector<AlarmList> lists;
    LineMachine *carrier = &*pieces->machines[0];
    for (int piece = 1; piece < pieces->count; ++piece) {
        LineMachine &machine = *pieces->machines[size_t(piece)];
        if (carrier->carriesNothing()) {
            machine.takeOverFrom(*carrier);
            lists.push_back(carrier->takeAlarms());
            carrier = &machine;
        } else {
            pieces->feed(*carrier, piece);
        }
    }
    lists.push_back(carrier->takeAlarms());
    if (lists.size() == 1)
        return std::move(lists.front());
    qsizetype total = 0;
    for (const AlarmList &list : lists)
        total += list.size();
    AlarmList alarms;
    alarms.reserve(total);
    for (AlarmList &list : lists)
        std::move(list.begin(), list.end(), std::back_inserter(alarms));
    return alarms;
}
