#include <functional>

#include "core/BridgeCoreFixture.h"

namespace orvanel::test {
namespace {

constexpr std::array<uint8_t, 7> kStaticIpOn77{198, 51, 100, 77, 1, 0, 0};
constexpr std::array<uint8_t, 7> kVersion104Build901{0, 0, 0x00, 0x68, 0x00, 0x03, 0x85};

// Discovery: each bridge is listed once, at its place in the order, and goes after five
// ageing ticks without a heartbeat.
TEST_F(BridgeCoreTest, ListsEachBridgeOnceInOrderAndAgesOutTheSilentOnes) {
    for (uint64_t mac : {kMacA, kMacC, kMacB, kMacA, kMacD, kMacA2})
        bridges.Heartbeat(mac, Lab(static_cast<uint8_t>(mac >> 40)));
    std::vector<std::pair<uint64_t, size_t>> added;
    for (const auto& a : EventsOf<BridgeAdded>()) added.emplace_back(a.bridge.mac, a.position);
    EXPECT_EQ(added, (std::vector<std::pair<uint64_t, size_t>>{
                         {kMacA, 0}, {kMacC, 1}, {kMacB, 0}, {kMacD, 0}, {kMacA2, 3}}));

    for (int tick = 0; tick < 4; ++tick) {
        core.Age();
        bridges.Heartbeat(kMacB, Lab(3));
    }
    EXPECT_TRUE(EventsOf<BridgeGone>().empty());
    core.Age();
    std::vector<uint64_t> gone;
    for (const auto& g : EventsOf<BridgeGone>()) gone.push_back(g.mac);
    EXPECT_EQ(gone, (std::vector<uint64_t>{kMacD, kMacA, kMacA2, kMacC}));
    ASSERT_EQ(core.bridges().size(), 1u);
    EXPECT_EQ(core.bridges()[0].mac, kMacB);
}

TEST_F(BridgeCoreTest, RefreshForgetsEveryBridgeAndHearsThemOnANewLink) {
    bridges.Heartbeat(kMacA, Lab(5));
    core.RestartDiscovery();
    EXPECT_EQ(bridges.linksMade, 2);
    EXPECT_EQ(EventsOf<BridgesCleared>().size(), 1u);
    EXPECT_TRUE(core.bridges().empty());
    bridges.Heartbeat(kMacA, Lab(5));
    EXPECT_EQ(EventsOf<BridgeAdded>().size(), 2u);
}

// A query unanswered at the first tick goes out once more, to the bridge selected by then;
// the next tick gives up once.
TEST_F(BridgeCoreTest, AQueryIsRepeatedOnceToTheSelectedBridgeThenGivenUp) {
    bridges.Heartbeat(kMacA, Lab(5));
    bridges.Heartbeat(kMacB, Lab(3));
    ASSERT_TRUE(core.Ask(kMacA, Query::FirmwareVersion));
    EXPECT_TRUE(core.RepeatOrGiveUp(kMacB));
    EXPECT_FALSE(core.RepeatOrGiveUp(kMacB));
    EXPECT_FALSE(core.RepeatOrGiveUp(kMacB));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"5 8: 16 00 00 00 00 00 00 00",
                                                "3 8: 16 00 00 00 00 00 00 00"}));
    EXPECT_EQ(EventsOf<NoReply>().size(), 1u);
    EXPECT_EQ(bridges.openConnection, 0u);
}

TEST_F(BridgeCoreTest, TheStaticAddressIsRepeatedFirstAndNothingGoesOutWithoutASelection) {
    bridges.Heartbeat(kMacA, Lab(5));
    core.Ask(kMacA, Query::FirmwareVersion);
    core.Ask(kMacA, Query::StaticIp);
    EXPECT_TRUE(core.RepeatOrGiveUp(kMacA));
    EXPECT_EQ(Sent().back(), "5 6: 17 00 00 00 00 00");
    core.Ask(kMacA, Query::StaticIp);
    EXPECT_TRUE(core.RepeatOrGiveUp(std::nullopt));
    EXPECT_EQ(bridges.sent.size(), 4u);
}

// A reply counts once, and only over the connection that the query to its bridge went out
// on: not from the group, not over a connection left for another bridge.
TEST_F(BridgeCoreTest, RepliesAreTakenOnceAndOnlyFromTheBridgeAsked) {
    bridges.Heartbeat(kMacA, Lab(5));
    bridges.Heartbeat(kMacB, Lab(3));
    core.Ask(kMacA, Query::StaticIp);
    const uint64_t toA = bridges.openConnection;
    core.Ask(kMacB, Query::StaticIp);
    const uint64_t toB = bridges.openConnection;
    ASSERT_NE(toA, toB);

    bridges.Reply(StaticIp, kStaticIpOn77, toA);               // late, from A
    bridges.Reply(StaticIp, kStaticIpOn77, 0);                 // a datagram of the group
    bridges.Reply(FirmwareVersion, kVersion104Build901, toB);  // not asked
    EXPECT_TRUE(EventsOf<StaticIpRead>().empty());
    EXPECT_TRUE(EventsOf<FirmwareVersionRead>().empty());

    bridges.Reply(StaticIp, kStaticIpOn77, toB);
    bridges.Reply(StaticIp, kStaticIpOn77, toB);
    const auto read = EventsOf<StaticIpRead>();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].mac, kMacB);
    EXPECT_EQ(read[0].reply.address, Lab(77));
    EXPECT_EQ(read[0].reply.enabled, 1);
    EXPECT_EQ(bridges.openConnection, 0u);  // closed once nothing waits on it
    EXPECT_FALSE(core.RepeatOrGiveUp(kMacB));
    EXPECT_TRUE(EventsOf<NoReply>().empty());
}

// Both queries to one bridge share its connection, which stays open for the second reply.
TEST_F(BridgeCoreTest, TheConnectionStaysOpenWhileAnotherReplyIsAwaited) {
    bridges.Heartbeat(kMacA, Lab(5));
    core.Ask(kMacA, Query::StaticIp);
    core.Ask(kMacA, Query::FirmwareVersion);
    bridges.Reply(StaticIp, kStaticIpOn77);
    EXPECT_NE(bridges.openConnection, 0u);
    bridges.Reply(FirmwareVersion, kVersion104Build901);
    const auto read = EventsOf<FirmwareVersionRead>();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].mac, kMacA);
    EXPECT_EQ(FirmwareVersionText(read[0].reply), "1.04 (901)");
    EXPECT_EQ(bridges.openConnection, 0u);
}

TEST_F(BridgeCoreTest, ATransportFailureIsToldInItsOwnWordsAndNothingWaits) {
    bridges.Heartbeat(kMacA, Lab(5));
    bridges.sendFailure = "TCP Connect Error\r\nError: 111";
    EXPECT_FALSE(core.Ask(kMacA, Query::StaticIp));
    const auto failed = EventsOf<TransportFailed>();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].text, "TCP Connect Error\r\nError: 111");
    EXPECT_FALSE(core.RepeatOrGiveUp(kMacA));
    EXPECT_TRUE(EventsOf<NoReply>().empty());
}

TEST(BridgeCoreStart, ALinkThatCannotOpenIsTold) {
    FakeBridges bridges;
    bridges.openFailure = "Failed to find local interfaces";
    MemorySettings settings;
    BridgeCore core(settings, bridges.Factory());
    std::vector<BridgeEvent> events;
    core.Start([&events](BridgeEvent event) { events.push_back(std::move(event)); });
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<TransportFailed>(events[0]));
    EXPECT_EQ(std::get<TransportFailed>(events[0]).text, "Failed to find local interfaces");
}

TEST_F(BridgeCoreTest, TheInterfacesListenedOnAreThoseOfTheOpenLinkAndNoneOnceStopped) {
    const auto listening = core.ListeningInterfaces();
    ASSERT_EQ(listening.size(), 1u);
    EXPECT_EQ(listening[0].address, bridges.interfaceAddress);
    EXPECT_EQ(listening[0].mask, bridges.subnetMask);
    EXPECT_EQ(listening[0].device, "fake0");
    core.Stop();
    EXPECT_TRUE(core.ListeningInterfaces().empty());
}

TEST_F(BridgeCoreTest, AQueryToABridgeNotHeardSendsNothingAndWaitsForNothing) {
    EXPECT_FALSE(core.Ask(kMacA, Query::StaticIp));
    EXPECT_TRUE(bridges.sent.empty());
    EXPECT_FALSE(core.RepeatOrGiveUp(kMacA));
    EXPECT_TRUE(EventsOf<NoReply>().empty());
}

// Every store that goes out is one request to its bridge, on a connection closed at once,
// and discovery starts again.
struct StoreCase {
    const char* name;
    std::function<BridgeCore::StoreResult(BridgeCore&)> store;
    std::string sent;
};

class Stores : public BridgeCoreTest, public testing::WithParamInterface<StoreCase> {};

TEST_P(Stores, SendTheirBytesToTheBridgeAndRestartDiscovery) {
    bridges.Heartbeat(kMacB, Lab(3));
    bridges.Heartbeat(kMacA, Lab(5), kProtocol2Family | 5);
    const auto result = GetParam().store(core);
    EXPECT_EQ(result.kind, BridgeCore::StoreResult::Sent) << result.text;
    EXPECT_EQ(Sent(), std::vector<std::string>{GetParam().sent});
    EXPECT_EQ(bridges.sent[0].frame.identifier(), kConfigIdentifier);
    EXPECT_EQ(bridges.openConnection, 0u);
    EXPECT_EQ(EventsOf<BridgesCleared>().size(), 1u);
    EXPECT_EQ(bridges.linksMade, 2);
}

// A store whose request the transport cannot send says so in the transport's words, as an
// event (the window's box) and as its result (orvanelctl's error); discovery starts again.
TEST_P(Stores, ThatTheTransportCannotSendFailInItsWords) {
    bridges.Heartbeat(kMacA, Lab(5), kProtocol2Family | 5);
    bridges.sendFailure = "TCP Connect Error\r\nError: 110";
    const auto result = GetParam().store(core);
    EXPECT_EQ(result.kind, BridgeCore::StoreResult::Failed);
    EXPECT_EQ(result.text, "TCP Connect Error\r\nError: 110");
    const auto failed = EventsOf<TransportFailed>();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].text, result.text);
    EXPECT_EQ(EventsOf<BridgesCleared>().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EachStore, Stores,
    testing::Values(
        StoreCase{"BitRate500", [](BridgeCore& c) { return c.StoreBitRate(kMacA, 500); },
                  "5 3: 85 01 F4"},
        StoreCase{"BitRateLowest", [](BridgeCore& c) { return c.StoreBitRate(kMacA, 50); },
                  "5 3: 85 00 32"},
        StoreCase{"StaticIpOnTheSubnet",
                  [](BridgeCore& c) {
                      return c.StoreStaticIp(kMacA, Lab(77), BridgeCore::Answer::NotAsked);
                  },
                  "5 5: 97 C6 33 64 4D"},
        StoreCase{"StaticIpOff",
                  [](BridgeCore& c) {
                      return c.StoreStaticIp(kMacA, std::nullopt, BridgeCore::Answer::NotAsked);
                  },
                  "5 5: 97 00 00 00 00"},
        StoreCase{"BusNumber",
                  [](BridgeCore& c) {
                      return c.StoreBusNumber(kMacA, 7, false, BridgeCore::Answer::NotAsked);
                  },
                  "5 8: 8E 56 65 6C FD D6 00 07"},
        StoreCase{"BusNumberBackToProtocol1",
                  [](BridgeCore& c) {
                      return c.StoreBusNumber(kMacA, 15, true, BridgeCore::Answer::NotAsked);
                  },
                  "5 8: 8E 56 65 6C 6D 6F 72 6F"}),
    [](const auto& info) { return std::string(info.param.name); });

// The restart into the boot loader goes to the bridge by its MAC and leaves the list as it is.
TEST_F(BridgeCoreTest, TheRestartCommandGoesToTheBridgeNamed) {
    bridges.Heartbeat(kMacA, Lab(5));
    bridges.Heartbeat(kMacB, Lab(3));
    core.SendRestartIntoBootLoader(kMacA);
    core.SendRestartIntoBootLoader(kMacC);  // not heard
    EXPECT_EQ(Sent(), std::vector<std::string>{"5 1: 98"});
    EXPECT_EQ(core.bridges().size(), 2u);
    EXPECT_EQ(bridges.openConnection, 0u);
}

// After an upgrade the bridge is followed back: asked for its version once heard again, at
// the address it then has, again a second later while it does not answer, and given up on
// at the time given.
TEST_F(BridgeCoreTest, AnUpgradedBridgeIsAskedOnceHeardAgainUntilItAnswers) {
    using namespace std::chrono_literals;
    const auto t0 = UpgradedBridge::Clock::now();
    bridges.Heartbeat(kMacA, Lab(5));
    core.FollowUpgradedBridge(kMacA, t0 + 60s, std::nullopt);
    EXPECT_FALSE(core.CheckUpgradedBridge(t0));
    EXPECT_TRUE(bridges.sent.empty());  // not heard since

    bridges.Heartbeat(kMacB, Lab(3));
    bridges.Heartbeat(kMacA, Lab(50));
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 10ms));
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 500ms));
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 1100ms));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"50 8: 16 00 00 00 00 00 00 00", "50 8: 16 00 00 00 00 00 00 00"}));

    bridges.Reply(FirmwareVersion, kVersion104Build901, 0);  // from the group
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 1200ms));
    bridges.Reply(FirmwareVersion, kVersion104Build901);
    const auto outcome = core.CheckUpgradedBridge(t0 + 1300ms);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->back);
    EXPECT_EQ(FirmwareVersionText(outcome->version), "1.04 (901)");
    EXPECT_EQ(bridges.openConnection, 0u);
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 1400ms));  // told once
    EXPECT_TRUE(EventsOf<FirmwareVersionRead>().empty());  // nobody else asked
}

// Back with the very version and build it ran before, the bridge was not upgraded: the
// outcome says so, whatever the reply's connection or address.
struct ComeBackCase {
    const char* name;
    std::optional<FirmwareVersionReply> before;
    bool unchanged;
};

class ComingBack : public BridgeCoreTest, public testing::WithParamInterface<ComeBackCase> {};

TEST_P(ComingBack, TellsWhetherTheFirmwareChanged) {
    using namespace std::chrono_literals;
    const auto t0 = UpgradedBridge::Clock::now();
    core.FollowUpgradedBridge(kMacA, t0 + 60s, GetParam().before);
    bridges.Heartbeat(kMacA, Lab(5));
    EXPECT_FALSE(core.CheckUpgradedBridge(t0));
    bridges.Reply(FirmwareVersion, kVersion104Build901);
    const auto outcome = core.CheckUpgradedBridge(t0 + 10ms);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->back);
    EXPECT_EQ(outcome->unchanged, GetParam().unchanged);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, ComingBack,
    testing::Values(ComeBackCase{"SameVersionAndBuild", FirmwareVersionReply{104, 901}, true},
                    ComeBackCase{"SameVersionOtherBuild", FirmwareVersionReply{104, 815}, false},
                    ComeBackCase{"OtherVersionSameBuild", FirmwareVersionReply{103, 901}, false},
                    ComeBackCase{"NotReadBefore", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The link has one connection. A window that asks another bridge while the upgraded one is
// followed back keeps its connection: the version query waits until the window's reply has
// come, then goes, and both replies are taken.
TEST_F(BridgeCoreTest, FollowingBackLeavesTheConnectionToAQueryThatWaits) {
    using namespace std::chrono_literals;
    const auto t0 = UpgradedBridge::Clock::now();
    bridges.Heartbeat(kMacB, Lab(3));
    core.FollowUpgradedBridge(kMacA, t0 + 60s, std::nullopt);
    bridges.Heartbeat(kMacA, Lab(5));
    EXPECT_FALSE(core.CheckUpgradedBridge(t0));  // asks A
    ASSERT_TRUE(core.Ask(kMacB, Query::StaticIp));
    const uint64_t toB = bridges.openConnection;
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 1100ms));  // A's query is due again, but waits
    EXPECT_EQ(bridges.openConnection, toB);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"5 8: 16 00 00 00 00 00 00 00",
                                                "3 6: 17 00 00 00 00 00"}));
    bridges.Reply(StaticIp, kStaticIpOn77);
    EXPECT_EQ(EventsOf<StaticIpRead>().size(), 1u);
    EXPECT_TRUE(EventsOf<NoReply>().empty());

    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 1200ms));  // now A is asked again
    EXPECT_EQ(Sent().back(), "5 8: 16 00 00 00 00 00 00 00");
    bridges.Reply(FirmwareVersion, kVersion104Build901);
    const auto outcome = core.CheckUpgradedBridge(t0 + 1300ms);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->back);
}

// Bridges upgraded at once are followed back at once, over the link's one connection: one
// query at a time, so that no reply is lost to the next query; a bridge that does not answer
// is asked again only after those that wait longer, and each outcome names its bridge.
TEST_F(BridgeCoreTest, SeveralUpgradedBridgesAreAskedOneAtATime) {
    using namespace std::chrono_literals;
    const auto t0 = UpgradedBridge::Clock::now();
    for (const uint64_t mac : {kMacA, kMacB, kMacC})
        core.FollowUpgradedBridge(mac, t0 + 60s, std::nullopt);
    bridges.Heartbeat(kMacA, Lab(5));
    bridges.Heartbeat(kMacB, Lab(3));
    bridges.Heartbeat(kMacC, Lab(7));
    EXPECT_FALSE(core.CheckUpgradedBridge(t0));  // asks A, which never answers
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 500ms));
    EXPECT_EQ(Sent(), std::vector<std::string>{"5 8: 16 00 00 00 00 00 00 00"});

    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 1100ms));  // B, not A again
    bridges.Reply(FirmwareVersion, kVersion104Build901);
    const auto b = core.CheckUpgradedBridge(t0 + 1110ms);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->mac, kMacB);
    EXPECT_TRUE(b->back);
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 1120ms));  // C
    bridges.Reply(FirmwareVersion, kVersion104Build901);
    const auto c = core.CheckUpgradedBridge(t0 + 1130ms);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mac, kMacC);
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 1140ms));  // A again
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          "5 8: 16 00 00 00 00 00 00 00", "3 8: 16 00 00 00 00 00 00 00",
                          "7 8: 16 00 00 00 00 00 00 00", "5 8: 16 00 00 00 00 00 00 00"}));
    const auto a = core.CheckUpgradedBridge(t0 + 61s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->mac, kMacA);
    EXPECT_FALSE(a->back);
}

TEST_F(BridgeCoreTest, AnUpgradedBridgeNotBackInTimeIsGivenUp) {
    using namespace std::chrono_literals;
    const auto t0 = UpgradedBridge::Clock::now();
    core.FollowUpgradedBridge(kMacA, t0 + 60s, std::nullopt);
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 60s));
    const auto outcome = core.CheckUpgradedBridge(t0 + 61s);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->back);
    bridges.Heartbeat(kMacA, Lab(5));
    EXPECT_FALSE(core.CheckUpgradedBridge(t0 + 62s));
    EXPECT_TRUE(bridges.sent.empty());
}

// What the user is asked or told instead of a store, and what an answer does.
struct RuleCase {
    const char* name;
    uint64_t busId;  // the bridge's
    std::function<BridgeCore::StoreResult(BridgeCore&)> store;
    BridgeCore::StoreResult::Kind kind;
    std::string textOrSent;
};

class StoreRules : public BridgeCoreTest, public testing::WithParamInterface<RuleCase> {};

TEST_P(StoreRules, AskOrRefuseBeforeAnythingIsSent) {
    bridges.Heartbeat(kMacA, Lab(5), GetParam().busId);
    const auto result = GetParam().store(core);
    EXPECT_EQ(result.kind, GetParam().kind);
    if (result.kind == BridgeCore::StoreResult::Sent) {
        EXPECT_EQ(Sent(), std::vector<std::string>{GetParam().textOrSent});
        return;
    }
    EXPECT_EQ(result.text, GetParam().textOrSent);
    EXPECT_TRUE(bridges.sent.empty());
    EXPECT_EQ(bridges.linksMade, 1);
}

constexpr uint64_t kProtocol1Bus3 = kProtocol1Bus0 | 3;
constexpr uint64_t kProtocol2Bus5 = kProtocol2Family | 5;
constexpr auto kNotAsked = BridgeCore::Answer::NotAsked;

INSTANTIATE_TEST_SUITE_P(
    Rules, StoreRules,
    testing::Values(
        RuleCase{"BitRateTooLow", kProtocol2Bus5,
                 [](BridgeCore& c) { return c.StoreBitRate(kMacA, 49); },
                 BridgeCore::StoreResult::Refused, "CAN bitrate must be between 50 and 1000."},
        RuleCase{"BitRateTooHigh", kProtocol2Bus5,
                 [](BridgeCore& c) { return c.StoreBitRate(kMacA, 1001); },
                 BridgeCore::StoreResult::Refused, "CAN bitrate must be between 50 and 1000."},
        RuleCase{"StaticIpOffTheSubnetIsAsked", kProtocol2Bus5,
                 [](BridgeCore& c) { return c.StoreStaticIp(kMacA, 0x0A00000A, kNotAsked); },
                 BridgeCore::StoreResult::Question,
                 "Chosen static IP address will not be reachable on this PC.\r\nDo you wish to "
                 "proceed?"},
        RuleCase{"StaticIpOffTheSubnetDeclined", kProtocol2Bus5,
                 [](BridgeCore& c) {
                     return c.StoreStaticIp(kMacA, 0x0A00000A, BridgeCore::Answer::No);
                 },
                 BridgeCore::StoreResult::Declined, ""},
        RuleCase{"StaticIpOffTheSubnetConfirmed", kProtocol2Bus5,
                 [](BridgeCore& c) {
                     return c.StoreStaticIp(kMacA, 0x0A00000A, BridgeCore::Answer::Yes);
                 },
                 BridgeCore::StoreResult::Sent, "5 5: 97 0A 00 00 0A"},
        RuleCase{
            "Protocol1To2IsAsked", kProtocol1Bus3,
            [](BridgeCore& c) { return c.StoreBusNumber(kMacA, 40, false, kNotAsked); },
            BridgeCore::StoreResult::Question,
            "Current bridge protocol version is 1.00.\r\nBridge will be upgraded to version 2.00."},
        RuleCase{"Protocol1To2Confirmed", kProtocol1Bus3,
                 [](BridgeCore& c) {
                     return c.StoreBusNumber(kMacA, 40, false, BridgeCore::Answer::Yes);
                 },
                 BridgeCore::StoreResult::Sent, "5 8: 8E 56 65 6C FD D6 00 28"},
        RuleCase{"Protocol1To2DeclinedTellsTheRange", kProtocol1Bus3,
                 [](BridgeCore& c) {
                     return c.StoreBusNumber(kMacA, 40, false, BridgeCore::Answer::No);
                 },
                 BridgeCore::StoreResult::Refused, "Bus number must be between 0 and 15."},
        RuleCase{"Protocol1Within", kProtocol1Bus3,
                 [](BridgeCore& c) { return c.StoreBusNumber(kMacA, 9, false, kNotAsked); },
                 BridgeCore::StoreResult::Sent, "5 8: 8E 56 65 6C 6D 6F 72 69"},
        RuleCase{"Protocol2BeyondItsRange", kProtocol2Bus5,
                 [](BridgeCore& c) { return c.StoreBusNumber(kMacA, 64, false, kNotAsked); },
                 BridgeCore::StoreResult::Refused, "Bus number must be between 0 and 63."},
        RuleCase{"BackToProtocol1BeyondItsRange", kProtocol2Bus5,
                 [](BridgeCore& c) { return c.StoreBusNumber(kMacA, 16, true, kNotAsked); },
                 BridgeCore::StoreResult::Refused, "Bus number must be between 0 and 15."}),
    [](const auto& info) { return std::string(info.param.name); });

// The bridge is found again by its MAC after the question: a bridge listed in front of it
// meanwhile gets nothing, and a bridge that left gets nothing and its active value stays.
struct QuestionCase {
    const char* name;
    uint64_t busId;
    std::function<BridgeCore::StoreResult(BridgeCore&, BridgeCore::Answer)> store;
};

class StoreBehindAQuestion : public BridgeCoreTest,
                             public testing::WithParamInterface<QuestionCase> {
protected:
    void SetUp() override {
        bridges.Heartbeat(kMacA, Lab(5), GetParam().busId);
        core.SetActive(kMacA);
        ASSERT_EQ(GetParam().store(core, BridgeCore::Answer::NotAsked).kind,
                  BridgeCore::StoreResult::Question);
    }
};

TEST_P(StoreBehindAQuestion, GoesToItsBridgeWhereverTheListHoldsIt) {
    bridges.Heartbeat(kMacD, Lab(1), GetParam().busId);  // listed in front of A
    EXPECT_EQ(GetParam().store(core, BridgeCore::Answer::Yes).kind, BridgeCore::StoreResult::Sent);
    ASSERT_EQ(bridges.sent.size(), 1u);
    EXPECT_EQ(bridges.sent[0].address, Lab(5));
}

TEST_P(StoreBehindAQuestion, SendsNothingWhenItsBridgeLeft) {
    AgeOut();
    bridges.Heartbeat(kMacD, Lab(1), GetParam().busId);  // another bridge at A's old place
    EXPECT_EQ(GetParam().store(core, BridgeCore::Answer::Yes).kind,
              BridgeCore::StoreResult::BridgeGone);
    EXPECT_TRUE(bridges.sent.empty());
    EXPECT_EQ(settings.values.count(Setting("busNum")), 0u);
    EXPECT_EQ(EventsOf<BridgesCleared>().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ListChanges, StoreBehindAQuestion,
                         testing::Values(QuestionCase{"StaticIp", kProtocol2Family | 5,
                                                      [](BridgeCore& c, BridgeCore::Answer a) {
                                                          return c.StoreStaticIp(kMacA, 0x0A00000A,
                                                                                 a);
                                                      }},
                                         QuestionCase{"BusNumber", kProtocol1Bus0 | 3,
                                                      [](BridgeCore& c, BridgeCore::Answer a) {
                                                          return c.StoreBusNumber(kMacA, 40, false,
                                                                                  a);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The active bridge is kept in the settings store for other CAN software; a bus number change
// of that bridge follows it there.
TEST_F(BridgeCoreTest, SetActiveStoresTheBridgeAndABusChangeFollowsIt) {
    bridges.Heartbeat(kMacA, Lab(5), kProtocol2Family | 5);
    bridges.Heartbeat(kMacB, Lab(3), kProtocol2Family | 6);
    core.SetActive(kMacA);
    EXPECT_EQ(settings.values.at(Setting("port")), kBridgePort);
    EXPECT_EQ(settings.values.at(Setting("localAddr")), bridges.interfaceAddress);
    EXPECT_EQ(settings.values.at(Setting("busId")), kProtocol2Family | 5);
    const auto changed = EventsOf<ActiveBridgeChanged>();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].port, kBridgePort);
    EXPECT_EQ(changed[0].busId, kProtocol2Family | 5);

    core.StoreBusNumber(kMacB, 9, false, BridgeCore::Answer::NotAsked);
    EXPECT_EQ(settings.values.count(Setting("busNum")), 0u);
    bridges.Heartbeat(kMacA, Lab(5), kProtocol2Family | 5);
    ASSERT_TRUE(EventsOf<BridgeAdded>().back().active);
    core.StoreBusNumber(kMacA, 9, false, BridgeCore::Answer::NotAsked);
    EXPECT_EQ(settings.values.at(Setting("busNum")), kProtocol2Family | 9);
}

// Another program makes another bridge the active one after this core has read it: a bus
// number change goes to "busNum" only when its bridge is the active one in the settings
// store as it stands at the change.
struct ActiveElsewhereCase {
    const char* name;
    uint64_t activeHere;      // set as active through this core
    uint64_t activeBusIdNow;  // then made active by another program, by its bus identifier
    bool busNumberWritten;    // by the bus number change of A
};

void PrintTo(const ActiveElsewhereCase& c, std::ostream* out) {
    *out << c.name;
}

class ActiveBridgeChangedElsewhere : public BridgeCoreTest,
                                     public testing::WithParamInterface<ActiveElsewhereCase> {};

TEST_P(ActiveBridgeChangedElsewhere, ABusNumberChangeFollowsTheStoreAsItIsNow) {
    bridges.Heartbeat(kMacA, Lab(5), kProtocol2Family | 5);
    bridges.Heartbeat(kMacB, Lab(3), kProtocol2Family | 6);
    core.SetActive(GetParam().activeHere);
    SettingsKey otherProgram(settings);
    WriteActiveBridge(otherProgram,
                      {kBridgePort, bridges.interfaceAddress, GetParam().activeBusIdNow});
    core.StoreBusNumber(kMacA, 9, false, BridgeCore::Answer::NotAsked);
    if (GetParam().busNumberWritten)
        EXPECT_EQ(settings.values[Setting("busNum")], kProtocol2Family | 9);
    else
        EXPECT_EQ(settings.values.count(Setting("busNum")), 0u);
}

INSTANTIATE_TEST_SUITE_P(Store, ActiveBridgeChangedElsewhere,
                         testing::Values(ActiveElsewhereCase{"OtherBridgeMadeActive", kMacA,
                                                             kProtocol2Family | 6, false},
                                         ActiveElsewhereCase{"ThisBridgeMadeActive", kMacB,
                                                             kProtocol2Family | 5, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel::test
