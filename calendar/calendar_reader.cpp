#include "calendar/calendar_reader.h"

#include "calendar/calendar_file.h"
#include "calendar/legacy_reader.h"
#include "calendar/standard_reader.h"

#include <cstring>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The length of the property name the line starts with (0 for none).
size_t nameLength(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && isNameChar(line[i]))
        ++i;
    return i;
}

// Enough lines to see how a file writes its properties, and few enough to cost nothing.
constexpr int kLinesLookedAt = 400;

} // namespace

// The legacy layout writes a property's name alone on its line and its value on the next,
// which begins " :" or " ;"; the standard layout writes "NAME:value" or "NAME;PARAM=...:value".
// Whichever the first lines show more often decides; a file that shows neither (empty, only
// BEGIN and END lines) is read in the legacy layout, which gives nothing for it either way.
CalendarReader::Layout CalendarReader::detectLayout(QByteArrayView bytes)
{
    const std::string_view text(bytes.data(), size_t(bytes.size()));
    int legacy = 0, standard = 0;
    std::string_view previous;
    size_t at = 0;
    for (int n = 0; n < kLinesLookedAt && at < text.size(); ++n) {
        const void *lf = std::memchr(text.data() + at, '\n', text.size() - at);
        const size_t end = lf ? size_t(static_cast<const char *>(lf) - text.data()) : text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        at = end + 1;
        if ((line.starts_with(" :") || line.starts_with(" ;")) && !previous.empty()
            && nameLength(previous) == previous.size())
            ++legacy;
        const size_t name = nameLength(line);
        if (name > 0 && name < line.size() && (line[name] == ':' || line[name] == ';')) {
            const std::string_view word = line.substr(0, name);
            if (word != "BEGIN" && word != "END")
                ++standard;
        }
        previous = line;
    }
    return standard > legacy ? Layout::Standard : Layout::Legacy;
}

CalendarReader::Alarms CalendarReader::readAlarms(QByteArrayView text, const AlarmHorizon &horizon,
                                                  const ReadOptions &options)
{
    Alarms out;
    out.layout = detectLayout(text);
    if (out.layout == Layout::Standard) {
        StandardReader::Result read = StandardReader::read(text, horizon, options);
        out.alarms = std::move(read.alarms);
        out.problems = std::move(read.problems);
    } else {
        LegacyReader::Result read = LegacyReader::read(text, horizon, options);
        out.alarms = std::move(read.alarms);
        out.problems = std::move(read.problems);
    }
    return out;
}

Outcome<CalendarReader::Alarms> CalendarReader::loadFile(const QString &path,
                                                         const AlarmHorizon &horizon,
                                                         bool createIfMissing,
                                                         const ReadOptions &options)
{
    const Outcome<CalendarFile::Contents> file = CalendarFile::read(path, createIfMissing);
    if (!file)
        return Outcome<Alarms>::failure(file.reason());
    Alarms alarms = readAlarms(file->bytes, horizon, options);
    alarms.fileCreated = file->created;
    return Outcome<Alarms>::success(std::move(alarms));
}

void CalendarReader::returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
