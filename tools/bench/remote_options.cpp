// remote_bench's command line.

#include "tools/bench/remote_options.h"

namespace bench {

// Reads the arguments as pairs of name and value, since each option here takes one; a name left
// without a value is refused. Values go directly into the caller's options, so a false return can
// leave earlier ones changed.
bool parseRemoteOptions(const QStringList &args, RemoteOptions *options)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (i + 1 == args.size())
            return false;
        const QString value = args[++i];
        if (arg == u"--events") {
            options->events = value.toInt();
            if (options->events <= 0)
                return false;
        } else if (arg == u"--repeat") {
            options->repeat = value.toInt();
            if (options->repeat <= 0)
                return false;
        } else if (arg == u"--dir" && !value.isEmpty()) {
            options->dir = value;
        } else if (arg == u"--source") {
            if (value != u"subscription" && value != u"caldav" && value != u"both")
                return false;
            // Each source is on unless the other was named alone, so "both" sets the two.
            options->subscription = value != u"caldav";
            options->caldav = value != u"subscription";
        } else {
            return false;
        }
    }
    return true;
}

} // namespace bench
