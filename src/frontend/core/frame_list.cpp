#include "frontend/core/frame_list.h"

#include <algorithm>
#include <charconv>

namespace frontend {

namespace {

// from_chars has to consume the whole text, so an empty part, trailing characters, a negative
// number or an overflow gives nothing.
std::optional<std::int64_t> parseCount(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<FrameList> FrameList::parse(std::string_view text) {
    FrameList list;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t colon = item.find(':');
        const std::string_view span = item.substr(0, colon);
        const std::size_t dash = span.find('-');
        const auto first = parseCount(span.substr(0, dash));
        const auto last =
            dash == std::string_view::npos ? first : parseCount(span.substr(dash + 1));
        const auto step = colon == std::string_view::npos ? std::optional<std::int64_t>(1)
                                                          : parseCount(item.substr(colon + 1));
        if (!first || !last || !step || *last < *first || *step == 0) return std::nullopt;
        // A step needs a range: "5:2" is refused, while "5-5:2" is accepted.
        if (colon != std::string_view::npos && dash == std::string_view::npos) return std::nullopt;
        list.ranges_.push_back({*first, *last, *step});
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return list;
}

bool FrameList::contains(std::int64_t frame) const {
    if (ranges_.empty()) return true;
    // For 10-20:5 the offsets 0, 5 and 10 leave no remainder, so 10, 15 and 20 match. parse
    // refuses a zero step, which keeps the remainder defined.
    return std::any_of(ranges_.begin(), ranges_.end(), [frame](const Range& r) {
        return frame >= r.first && frame <= r.last && (frame - r.first) % r.step == 0;
    });
}

std::optional<std::int64_t> FrameList::first() const {
    if (ranges_.empty()) return std::nullopt;
    std::int64_t first = ranges_.front().first;
    for (const Range& r : ranges_) first = std::min(first, r.first);
    return first;
}

std::optional<std::int64_t> FrameList::last() const {
    if (ranges_.empty()) return std::nullopt;
    std::int64_t last = 0;
    for (const Range& r : ranges_) last = std::max(last, r.last);
    return last;
}

}  // namespace frontend
