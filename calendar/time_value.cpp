/*
 * Splits a list property's value at its commas and has timeValue read each piece.
 */
#include "calendar/time_value.h"

namespace standard_reader {

void timeValues(const ContentLine &line, std::vector<TimeValue> *out)
{
    std::string_view rest = line.value;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        out->push_back(timeValue(line, rest.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        // After a trailing comma nothing is left, so no value is added.
        rest = rest.substr(comma + 1);
    }
}

} // namespace standard_reader
