/*
 * Plays one bridge as plain state: a frame goes in through Handle, and the Outcome that comes back
 * tells the caller what to send, log, close or restart. The top bit of the first data byte splits
 * requests into Store, which changes settings_ and sends no reply, and Query, which builds its
 * reply from settings_ through Answer. Heartbeat and BusFrames read the same settings_, so a
 * stored bit rate or bus id shows in whatever is encoded next. Nothing here touches a socket or a
 * clock; delaying a reply is left to the caller.
 */
#include "SimulatedBridge.h"

#include <utility>

#include "transport/codec/DatagramCodec.h"
#include "EventLog.h"
#include "FlagByte.h"
#include "platform/Ipv4.h"
#include "MacAddress.h"

namespace orvanel::bridgesim {

namespace {

constexpr uint32_t kHeartbeatIdentifier = 0;
constexpr uint32_t kConfigurationIdentifier = 1;  // requests and their replies

// These split the first data byte: the low six bits are the command code, bit 7 marks a store and
// bit 6 a reply. A store of code 0x17 arrives as 0x97, and the answer to a query of 0x17 starts
// with 0x57.
constexpr uint8_t kCodeMask = 0x3F;
constexpr uint8_t kStoreBit = 0x80;
constexpr uint8_t kReplyBit = 0x40;

constexpr uint8_t kBitrateCode = 0x05;
constexpr uint8_t kBusIdCode = 0x0E;
constexpr uint8_t kFirmwareCode = 0x16;
constexpr uint8_t kStaticAddressCode = 0x17;
constexpr uint8_t kResetCode = 0x18;

// Byte `index` of value, counting from the least significant.
uint8_t ByteOf(uint64_t value, unsigned index) {
    return static_cast<uint8_t>(value >> (8 * index));
}

// Data bytes 1..count read as one big-endian number.
uint64_t ValueAfterCommand(const std::array<uint8_t, 8>& data, unsigned count) {
    // The count may be 7 at most, since data[0] is the command and data has eight bytes. Data 85
    // 01 F4 with a count of 2 gives 0x01F4, which is 500.
    uint64_t value = 0;
    for (unsigned i = 1; i <= count; ++i) value = (value << 8) | data[i];
    return value;
}

CanFrame FrameOf(uint32_t identifier, const std::array<uint8_t, 8>& data) {
    // The data word holds byte 0 lowest, the opposite of the big-endian numbers inside the data.
    // The frame is always eight bytes long, with unused ones sent as zero.
    uint64_t dataWord = 0;
    for (unsigned i = 0; i < data.size(); ++i) dataWord |= uint64_t{data[i]} << (8 * i);
    return CanFrame(identifier, false, static_cast<unsigned>(data.size()), dataWord);
}

}  // namespace

SimulatedBridge::Outcome SimulatedBridge::Handle(const CanFrame& frame) {
    // This comes before the close and reset options, so frames with other identifiers never set
    // those off.
    if (frame.identifier() != kConfigurationIdentifier) return {};
    if (settings_.closeOnRequest) return {.closeConnection = true};
    // The exchange sets the flag and yields its old value, so with Once just the first
    // configuration frame aborts. The flag belongs to the bridge, not to the connection: a client
    // that connects again gets through.
    if (settings_.reset == BridgeOptions::Reset::Always ||
        (settings_.reset == BridgeOptions::Reset::Once && !std::exchange(hasReset_, true)))
        return {.abortConnection = true};
    const std::array<uint8_t, 8> data = frame.data();
    if (data[0] & kStoreBit) return Store(data);
    return Query(data[0]);
}

SimulatedBridge::Outcome SimulatedBridge::Store(const std::array<uint8_t, 8>& data) {
    switch (data[0] & kCodeMask) {
        case kBitrateCode:
            settings_.bitrate = static_cast<uint16_t>(ValueAfterCommand(data, 2));
            return {};
        case kBusIdCode:
            settings_.busId = ValueAfterCommand(data, 7);
            return {};
        case kStaticAddressCode:
            settings_.staticAddress = platform::Ipv4FromOctets(data[1], data[2], data[3], data[4]);
            // The switch follows the stored address, whatever it was set to before: zero clears
            // it, any other address sets it to 1.
            settings_.staticSwitch = settings_.staticAddress != 0 ? 1 : 0;
            return {};
        case kResetCode:
            return {.event = "reset " + FormatMac(settings_.mac), .reset = true};
    }
    return {.event = Unknown(data[0])};
}

SimulatedBridge::Outcome SimulatedBridge::Query(uint8_t command) {
    const uint8_t code = command & kCodeMask;
    // The answer is built before silence is considered, so an unknown code is logged even for a
    // silent bridge and never enters queriedCodes_.
    const std::optional<CanFrame> reply = Answer(code);
    if (!reply) return {.event = Unknown(command)};
    // Codes are remembered across connections. With answerSecond the first query of 0x16 gets
    // nothing and later ones are answered, while 0x17 still has its own first query to lose.
    const bool firstOfItsCode = queriedCodes_.insert(code).second;
    if (settings_.silent || (settings_.answerSecond && firstOfItsCode)) return {};
    return {.reply = reply};
}

std::string SimulatedBridge::Upgrade() {
    if (!settings_.upgradedVersion && !settings_.upgradedBuild) return "";
    settings_.version = settings_.upgradedVersion.value_or(settings_.version);
    settings_.build = settings_.upgradedBuild.value_or(settings_.build);
    return "upgraded " + FormatMac(settings_.mac) + " version " + std::to_string(settings_.version);
}

std::optional<CanFrame> SimulatedBridge::Answer(uint8_t code) const {
    const uint8_t replyCommand = code | kReplyBit;
    switch (code) {
        case kFirmwareCode: {
            const uint16_t version = settings_.version;
            const uint32_t build = settings_.build;
            // Version and build go high byte first, the build as its low 24 bits. Version 103 and
            // build 1 give 56 00 00 00 67 00 00 01.
            return FrameOf(kConfigurationIdentifier,
                           {replyCommand, 0, 0, ByteOf(version, 1), ByteOf(version, 0),
                            ByteOf(build, 2), ByteOf(build, 1), ByteOf(build, 0)});
        }
        case kStaticAddressCode: {
            const auto octets = platform::Ipv4Octets(settings_.staticAddress);
            return FrameOf(kConfigurationIdentifier, {replyCommand, octets[0], octets[1], octets[2],
                                                      octets[3], settings_.staticSwitch, 0, 0});
        }
    }
    return std::nullopt;
}

std::string SimulatedBridge::Unknown(uint8_t command) const {
    return "unknown " + FormatMac(settings_.mac) + " command " + Hex(command, 2);
}

std::vector<uint8_t> SimulatedBridge::Heartbeat() const {
    std::array<uint8_t, 8> data{ByteOf(settings_.bitrate, 1), ByteOf(settings_.bitrate, 0)};
    // The MAC's octets follow the bit rate, last octet first.
    for (unsigned i = 0; i < 6; ++i) data[2 + i] = ByteOf(settings_.mac, i);
    return Encode(FrameOf(kHeartbeatIdentifier, data), true);
}

std::vector<uint8_t> SimulatedBridge::BusFrames(std::span<const CanFrame> frames) const {
    return EncodeFrames(frames, settings_.busId, settings_.mac, true, FrameKind::Bus);
}

std::vector<uint8_t> SimulatedBridge::Encode(const CanFrame& frame, bool withHeader) const {
    std::vector<uint8_t> bytes = EncodeFrames(std::span(&frame, 1), settings_.busId, settings_.mac,
                                              withHeader, FrameKind::Bus);
    // The frame is encoded like one of the bus and then marked as the bridge's own. The flag
    // byte's place depends on whether the header stands before it.
    bytes[(withHeader ? kHeaderSize : 0) + kFlagOffset] |= kFlagBridgeMessage;
    return bytes;
}

}  // namespace orvanel::bridgesim
