// vpcd's wire format: every message is a frame of a two-byte big-endian length followed by
// that many bytes. From vpcd, a one-byte frame is a control message and a longer one a
// command APDU; the card answers the ATR request and every APDU with one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytes.h"

namespace qorsim {

enum class VpcdControl : std::uint8_t {
    kPowerOff = 0,
    kPowerOn = 1,
    kReset = 2,
    kGetAtr = 4,
};

inline constexpr std::size_t kMaxFramePayload = 0xFFFF;

// The frame carrying payload; nullopt when the payload is too long for the length field.
std::optional<Bytes> EncodeFrame(ByteView payload);

// Collects bytes as the connection delivers them and cuts whole frames out of them.
class FrameReader {
public:
    void Append(ByteView bytes);
    // The payload of the next complete frame, once all of it has arrived.
    std::optional<Bytes> Next();
    // Bytes of an incomplete frame are waiting.
    bool HasPartialFrame() const { return start_ < buffer_.size(); }

private:
    Bytes buffer_;
    std::size_t start_ = 0;
};

}  // namespace qorsim
