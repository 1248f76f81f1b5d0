#include "vpcd_frames.h"

namespace qorsim {

std::optional<Bytes> EncodeFrame(ByteView payload) {
    if (payload.size() > kMaxFramePayload) return std::nullopt;
    Bytes frame;
    frame.reserve(payload.size() + 2);
    frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    Append(frame, payload);
    return frame;
}

void FrameReader::Append(ByteView bytes) {
    // Drop what was handed out already before the buffer grows again.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    qorsim::Append(buffer_, bytes);
}

std::optional<Bytes> FrameReader::Next() {
    const std::size_t available = buffer_.size() - start_;
    if (available < 2) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(buffer_[start_]) << 8 | buffer_[start_ + 1];
    if (available - 2 < length) return std::nullopt;
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 2);
    Bytes payload(begin, begin + static_cast<std::ptrdiff_t>(length));
    start_ += 2 + length;
    return payload;
}

}  // namespace qorsim
