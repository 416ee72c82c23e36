/*
 * Fills a ChannelLayout with each channel's byte offset, twice its table word position, for 64 or
 * 128 channels.
 */
#include "packets/frame_stream.h"

namespace zorv {

ChannelLayout::ChannelLayout(const ChannelPositionTable& table, ChannelMode mode)
    : count_(mode == ChannelMode::Channels128 ? 128 : 64) {
    for (int c = 0; c < count_; ++c)
        offset_[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(2 * table.position(mode, c));
}

}  // namespace zorv
