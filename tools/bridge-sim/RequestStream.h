#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "transport/codec/CanPacket.h"
#include "transport/codec/FrameReassembler.h"

namespace orvanel::bridgesim {

// What the PC sends over one TCP connection: an 8-byte connection tag, the 16-byte header
// once, then 14-byte frames, with the bytes cut anywhere on the way.
class RequestStream {
public:
    struct Tag {
        uint32_t low;
        uint32_t high;
    };
    struct Received {
        CanPacket packet;
        uint8_t flags;  // the flag byte as it came, bridge-command bit included
    };

    // The frames these bytes complete, in order.
    std::vector<Received> Feed(const uint8_t* bytes, size_t count);
    // Present once the tag's eight bytes are in.
    std::optional<Tag> tag() const;

private:
    static constexpr size_t kTagSize = 8;

    std::array<uint8_t, kTagSize> tagBytes_{};
    size_t tagCount_ = 0;
    FrameReassembler reassembler_;
    bool headerTaken_ = false;
    size_t position_ = 0;  // bytes seen after the tag
    // The packets drop the bridge-command bit, so each frame's flag byte is picked out as it
    // streams past and matched to its packet by order.
    std::deque<uint8_t> flags_;
};

}  // namespace orvanel::bridgesim
