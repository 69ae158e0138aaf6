/*
 * Checks the boot request filter and the reply builder against one hand-built 300-byte BOOTP
 * packet. Request() assembles that packet field by field, and the tests start from a fresh copy of
 * it: one shows that it is accepted, the refused cases each spoil one thing in it, and the reply
 * test has it rewritten in place and compares the whole buffer. The refusals mean something only
 * while the unchanged packet is accepted; otherwise they could pass for the wrong reason.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Ipv4.h"
#include "upgrade/BootpPacket.h"

namespace orvanel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The text followed by zero bytes up to the field's size.
Bytes Field(const std::string& text, size_t size) {
    // The resize also cuts a text longer than the size, so the fields that follow keep their
    // offsets.
    Bytes field(text.begin(), text.end());
    field.resize(size, 0);
    return field;
}

// A boot loader's request as it arrives; the fields the reply keeps hold values of their own.
Bytes Request() {
    // The fields before sname take 44 bytes; sname starts at offset 44, file at 108 and vend at
    // 236, which ends the packet at 300. The filler bytes 0xEE and 0x5A are not zero, so a reply
    // that cleared part of file or vend would fail the comparison.
    return Join({{0x01, 0x01, 0x06, 0x02},              // op, htype, hlen, hops
                 {0x3C, 0x1D, 0x2A, 0x77},              // xid
                 {0x00, 0x04, 0x80, 0x00},              // secs, flags
                 {0x0A, 0x0B, 0x0C, 0x0D},              // ciaddr
                 {0x11, 0x12, 0x13, 0x14},              // yiaddr
                 {0x21, 0x22, 0x23, 0x24},              // siaddr
                 {0x31, 0x32, 0x33, 0x34},              // giaddr
                 {0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x05},  // chaddr, 16 bytes
                 Bytes(10, 0x00),
                 Field("stellaris", 64),                               // sname
                 Bytes(128, 0xEE),                                     // file
                 Join({{0x63, 0x82, 0x53, 0x63}, Bytes(60, 0x5A)})});  // vend
}

TEST(BootRequest, IsTheBootLoadersAskingForThisServer) {
    ASSERT_EQ(Request().size(), 300u);
    EXPECT_TRUE(IsBootRequest(Request()));
}

struct RefusedCase {
    const char* name;
    std::function<void(Bytes&)> change;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedRequests : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRequests, AreNoBootRequest) {
    Bytes request = Request();
    GetParam().change(request);
    EXPECT_FALSE(IsBootRequest(request));
}

// Replaces all 64 bytes of sname, so nothing of the old name is left behind a shorter one. The
// request must already hold at least 108 bytes, because std::copy does not grow it.
void SetServerName(Bytes& request, const std::string& name) {
    const Bytes field = Field(name, 64);
    std::copy(field.begin(), field.end(), request.begin() + 44);
}

// HeaderOnly stops right where sname would start. ServerNameLonger begins with the accepted name,
// so a comparison of just the first nine characters would wrongly let it through.
INSTANTIATE_TEST_SUITE_P(
    Examples, RefusedRequests,
    testing::Values(
        RefusedCase{"Length299", [](Bytes& r) { r.pop_back(); }},
        RefusedCase{"Length301", [](Bytes& r) { r.push_back(0); }},
        RefusedCase{"HeaderOnly", [](Bytes& r) { r.resize(44); }},
        RefusedCase{"Empty", [](Bytes& r) { r.clear(); }},
        RefusedCase{"OpReply", [](Bytes& r) { r[0] = 2; }},
        RefusedCase{"ServerNameCapitalised", [](Bytes& r) { SetServerName(r, "Stellaris"); }},
        RefusedCase{"ServerNameEmpty", [](Bytes& r) { SetServerName(r, ""); }},
        RefusedCase{"ServerNameLonger", [](Bytes& r) { SetServerName(r, "stellaris2"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootReply, IsTheRequestWithOpAddressesAndFileNameChanged) {
    Bytes packet = Request();
    // The reply overwrites the request through a span of fixed size, so the vector must hold at
    // least kBootpPacketSize bytes.
    MakeBootReply(std::span<uint8_t, kBootpPacketSize>(packet.data(), kBootpPacketSize),
                  *platform::ParseIpv4("198.51.100.50"), *platform::ParseIpv4("198.51.100.1"));
    // The file name takes 13 bytes, 12 characters and a terminating zero; the other 115 of the
    // field's 128 bytes must keep their 0xEE.
    const Bytes expected = Join({{0x02, 0x01, 0x06, 0x02},
                                 {0x3C, 0x1D, 0x2A, 0x77},
                                 {0x00, 0x04, 0x80, 0x00},
                                 {0x0A, 0x0B, 0x0C, 0x0D},
                                 {0xC6, 0x33, 0x64, 0x32},  // yiaddr 198.51.100.50
                                 {0xC6, 0x33, 0x64, 0x01},  // siaddr 198.51.100.1
                                 {0x31, 0x32, 0x33, 0x34},
                                 {0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x05},
                                 Bytes(10, 0x00),
                                 Field("stellaris", 64),
                                 Join({Field("firmware.bin", 13), Bytes(115, 0xEE)}),
                                 Join({{0x63, 0x82, 0x53, 0x63}, Bytes(60, 0x5A)})});
    EXPECT_EQ(packet, expected);
}

}  // namespace
}  // namespace orvanel
