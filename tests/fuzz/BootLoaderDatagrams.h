#pragma once

// What the fuzz targets of the boot loader server share: the datagrams they play to the
// server's sockets, the boot loader's requests, and a view that keeps the status shown.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "upgrade/LoaderView.h"

namespace orvanel::fuzz {

using Bytes = std::vector<uint8_t>;

constexpr size_t kBufferSize = 2048;                        // the server's receive buffer
constexpr char kServerName[] = "stellaris";                 // with its zero byte
constexpr char kReadRequest[] = "\0\1firmware.bin\0octet";  // and the literal's zero
constexpr char kFileName[] = "firmware.bin";                // with its zero byte

struct Datagram {
    Bytes bytes;
    long length;  // as the socket reports it; -1 for a receive error
    uint32_t sender;
};

// A boot loader's request as it asks: 300 bytes of a fixed pattern with op 1 and the server
// name, its hardware address the pattern's.
inline Bytes BootRequestBytes() {
    Bytes bytes(300);
    for (size_t i = 0; i < 300; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    bytes[0] = 1;
    std::fill(bytes.begin() + 44, bytes.begin() + 108, 0);
    std::copy(kServerName, kServerName + sizeof kServerName, bytes.begin() + 44);
    return bytes;
}

// An address as it stands in a packet, in network byte order.
inline uint32_t AddressAt(const uint8_t* at) {
    uint32_t address;
    std::memcpy(&address, at, sizeof address);
    return address;
}

// Keeps the status text shown last.
class RecordingView : public LoaderView {
public:
    void ShowStatus(const std::string& text) override { status = text; }
    void SetProgressRange(int32_t) override {}
    void SetProgressPosition(int32_t) override {}
    void SetLoadCaption(const std::string&) override {}

    std::string status;
};

}  // namespace orvanel::fuzz
