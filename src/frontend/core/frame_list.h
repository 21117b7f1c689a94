#pragma once
// Which frames --capture writes: "N", "A-B" or "A-B:S" (every S-th from A), comma-separated.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace frontend {

class FrameList {
  public:
    // Nothing when the text is malformed.
    static std::optional<FrameList> parse(std::string_view text);
    // An empty list (no --frames) selects every frame.
    bool contains(std::int64_t frame) const;
    // The first frame any range selects; nothing when the list selects every frame.
    std::optional<std::int64_t> first() const;
    // The last frame any range selects; nothing when the list selects every frame.
    std::optional<std::int64_t> last() const;

  private:
    struct Range {
        std::int64_t first, last, step;
    };
    std::vector<Range> ranges_;
};

}  // namespace frontend
