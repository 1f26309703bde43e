#pragma once

#include "tests/support/test_util.h"

#include <optional>
#include <utility>

namespace testutil {

// Runs one call of a store that answers through a callback and waits for its answer; empty
// when none came within timeoutMs. Also records whether the answer came inside the call,
// which the stores promise they never do.
template<typename Result, typename Call>
std::optional<Result> answerTo(Call call, bool *answeredInsideCall = nullptr, int timeoutMs = 5000)
{
    std::optional<Result> result;
    call([&result](Result r) { result.emplace(std::move(r)); });
    if (answeredInsideCall)
        *answeredInsideCall = result.has_value();
    waitUntil([&] { return result.has_value(); }, timeoutMs);
    return result;
}

} // namespace testutil
