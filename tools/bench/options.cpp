// The bench's command line.

#include "tools/bench/options.h"

namespace bench {

// Walks the argument list once and writes what it accepts straight into the caller's Options, so
// options left out keep their defaults. The two switches are handled first; anything else must be
// followed by a value, which is taken before the name is looked at. An unknown name or
// unacceptable value ends the walk with false, leaving the options read so far already changed.
bool parseOptions(const QStringList &args, Options *options)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == u"--cold") {
            options->cold = true;
            continue;
        }
        if (arg == u"--folder") {
            options->folder = true;
            continue;
        }
        if (i + 1 == args.size())
            return false;
        const QString value = args[++i];
        if (arg == u"--events") {
            // Replaces the default sizes instead of adding to them; an empty piece, as in
            // "1000,,5000", fails the conversion and rejects the list.
            options->sizes.clear();
            for (const QString &n : value.split(u',')) {
                bool ok = false;
                const int events = n.toInt(&ok);
                if (!ok || events <= 0)
                    return false;
                options->sizes.push_back(events);
            }
        } else if (arg == u"--repeat") {
            // Text that is not a number converts to 0, so the one range test rejects it too.
            options->repeat = value.toInt();
            if (options->repeat <= 0)
                return false;
        } else if (arg == u"--series") {
            if (value != u"with" && value != u"without" && value != u"both")
                return false;
            // "with" gives true and false, "without" false and true, "both" true and true.
            options->withSeries = value != u"without";
            options->withoutSeries = value != u"with";
        } else if (arg == u"--dir" && !value.isEmpty()) {
            options->dir = value;
        } else if (arg == u"--tool" && !value.isEmpty()) {
            options->tool = value;
        } else if (arg == u"--layout") {
            using Layout = CalendarReader::Layout;
            if (value == u"legacy")
                options->layouts = {Layout::Legacy};
            else if (value == u"standard")
                options->layouts = {Layout::Standard};
            else if (value == u"both")
                options->layouts = {Layout::Legacy, Layout::Standard};
            else
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace bench
