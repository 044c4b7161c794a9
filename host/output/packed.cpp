// Numbers of a table held in few bytes (model.h).
#include "host/output/model.h"

namespace zavh::out {

void PackedNumbers::push(double v) {
    if (wide_) {
        raw_.push_back(v);
        return;
    }
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // The pattern pushed last is the likeliest; then the palette in order.
    if (palette_.empty() || palette_[last_] != bits) {
        size_t k = 0;
        while (k < palette_.size() && palette_[k] != bits) ++k;
        if (k == palette_.size()) {
            if (palette_.size() == 256) {
                // The 257th distinct pattern: hold the numbers themselves from now on.
                raw_.reserve(codes_.size() + 1);
                for (size_t i = 0; i < codes_.size(); ++i) raw_.push_back(at(i));
                raw_.push_back(v);
                wide_ = true;
                std::vector<uint8_t>().swap(codes_);
                std::vector<uint64_t>().swap(palette_);
                return;
            }
            palette_.push_back(bits);
        }
        last_ = (uint8_t)k;
    }
    codes_.push_back(last_);
}

}  // namespace zavh::out
