/*
 * Moves each served boot loader from waiting for the bridge, through its read request and the
 * sending of its image, to Done, or back to Idle when it stops answering. Datagrams come in
 * through OnReadable, which either lets the responder answer boot requests or hands the bytes to
 * the sender's transfer; time comes in through OnTick. What a transfer reports from either path
 * goes through Follow, which sets the state and the view. Both work on the map of boot loaders,
 * and whatever ends a wait or a transfer then calls ClosePortsNoLongerNeeded.
 */
#include "upgrade/UpgradeServer.h"

#include <set>
#include <string>
#include <utility>

#include "upgrade/LoaderStatus.h"
#include "upgrade/LoaderView.h"
#include "upgrade/ServerSockets.h"
#include "upgrade/TftpPacket.h"

namespace orvanel {

namespace {

// Past the end of any block count: the progress bar shows full.
constexpr int32_t kProgressFull = 32767;

}  // namespace

UpgradeServer::UpgradeServer(ServerSockets& sockets, SocketWatch& watch)
    : sockets_(sockets), responder_(sockets, watch) {}

void UpgradeServer::SetBlockInterval(std::chrono::milliseconds interval) {
    blockInterval_ = interval;
    for (auto& [id, bootLoader] : bootLoaders_)
        if (bootLoader.transfer) bootLoader.transfer->SetInterval(interval);
}

int UpgradeServer::Serve(FirmwareImage image, uint32_t temporaryAddress,
                         std::span<const uint32_t> interfaceAddresses,
                         std::optional<uint64_t> hardwareAddress, LoaderView& view) {
    const int id = nextBootLoader_++;
    // Map entries do not move when others are added or erased, so this reference stays good
    // through the calls below.
    BootLoader& bootLoader =
        bootLoaders_
            .emplace(id, BootLoader{std::move(image), temporaryAddress, &view, Idle, {}, true})
            .first->second;
    responder_.Open(interfaceAddresses);
    responder_.Await(id, hardwareAddress, temporaryAddress, view);
    view.SetProgressPosition(0);
    view.SetLoadCaption("Abort");
    // Comes after Open, because the status shown for this state is the responder's problem when it
    // has one.
    SetState(bootLoader, WaitingForBridge);
    return id;
}

void UpgradeServer::Stop(int bootLoader) {
    // The wait and the entry both go before the ports are looked at: ports stay open while the
    // responder awaits anyone, and the sockets of transfers still in the map are kept.
    responder_.StopAwaiting(bootLoader);
    bootLoaders_.erase(bootLoader);
    ClosePortsNoLongerNeeded();
}

LoaderState UpgradeServer::StateOf(int bootLoader) const {
    // An unknown handle, such as one already stopped, throws std::out_of_range.
    return bootLoaders_.at(bootLoader).state;
}

bool UpgradeServer::Busy(int bootLoader) const {
    const BootLoader& served = bootLoaders_.at(bootLoader);
    return (served.state != Idle && served.state != Done) || served.transfer.has_value();
}

bool UpgradeServer::Serves(uint32_t temporaryAddress) const {
    // Ended boot loaders stay in the map until Stop, so a matching address counts only while its
    // holder is busy.
    for (const auto& [id, bootLoader] : bootLoaders_)
        if (bootLoader.temporaryAddress == temporaryAddress && Busy(id)) return true;
    return false;
}

void UpgradeServer::SetState(BootLoader& bootLoader, LoaderState state) {
    bootLoader.state = state;
    bootLoader.view->ShowStatus(StatusOf(bootLoader));
    if (state == Idle) bootLoader.view->SetProgressPosition(0);
}

std::string UpgradeServer::StatusOf(const BootLoader& bootLoader) const {
    if (bootLoader.state == WaitingForBridge && !responder_.problem().empty())
        return responder_.problem();
    // Without a transfer there is no current block, and 1 stands in for it.
    return StatusText(bootLoader.state, bootLoader.transfer ? bootLoader.transfer->block() : 1,
                      bootLoader.image.BlockCount());
}

void UpgradeServer::OnReadable(int socket, Clock::time_point now) {
    if (responder_.IsBootpSocket(socket)) return AnswerBootRequests();
    // Taken before its sender is known, so a datagram that matches nobody is consumed and dropped.
    const TakenDatagram datagram = TakeDatagram(sockets_, socket, buffer_);
    for (auto& [id, bootLoader] : bootLoaders_) {
        // A matching address alone does not end the search: an ended boot loader may still hold
        // the address that a later one was given.
        if (bootLoader.temporaryAddress != datagram.sender) continue;
        if (bootLoader.transfer && bootLoader.transfer->socket() == socket)
            return Follow(bootLoader, bootLoader.transfer->Take(datagram.bytes, now));
        if (bootLoader.state == WaitingForRrq && responder_.Offered(id, socket) &&
            IsFirmwareReadRequest(datagram.bytes))
            return StartTransfer(id, socket, now);
    }
}

void UpgradeServer::AnswerBootRequests() {
    if (!responder_.Awaiting()) return;
    for (const int id : responder_.AnswerRequests()) {
        BootLoader& bootLoader = bootLoaders_.at(id);
        // A boot loader that asks again while it waits for its read request keeps its state and
        // progress range.
        if (bootLoader.state != WaitingForBridge) continue;
        bootLoader.view->SetProgressRange(bootLoader.image.BlockCount());
        SetState(bootLoader, WaitingForRrq);
    }
}

// The DATA blocks come from the address that the boot loader asked; the BOOTP sockets are no
// longer read for it.
void UpgradeServer::StartTransfer(int id, int socket, Clock::time_point now) {
    BootLoader& bootLoader = bootLoaders_.at(id);
    responder_.StopAwaiting(id);
    // The transfer must exist before the ports are closed, since its socket is kept only if found
    // in the map.
    bootLoader.transfer.emplace(sockets_, socket, bootLoader.temporaryAddress, bootLoader.image,
                                blockInterval_);
    ClosePortsNoLongerNeeded();
    bootLoader.transfer->Start(now);
    SetState(bootLoader, bootLoader.transfer->SendingLastBlock() ? LastBlockSent : Loading);
    bootLoader.transferShown = true;
}

// "Done" shows on the ACK of the last block that holds data: the image is all there, and a
// boot loader may not acknowledge an empty block. A transfer that gave up ends as a Load
// that was aborted, and says at which block.
void UpgradeServer::Follow(BootLoader& bootLoader, TftpTransfer::Step step) {
    using Step = TftpTransfer::Step;
    switch (step) {
        case Step::None:
            return;
        case Step::StartedOver:
            bootLoader.view->SetProgressPosition(0);
            SetState(bootLoader, bootLoader.transfer->SendingLastBlock() ? LastBlockSent : Loading);
            bootLoader.transferShown = true;
            return;
        case Step::Acknowledged:
            // Only the state changes here; clearing transferShown leaves the view to the next
            // tick.
            bootLoader.state = bootLoader.transfer->SendingLastBlock() ? LastBlockSent : Loading;
            bootLoader.transferShown = false;
            return;
        case Step::ImageSent:
            bootLoader.view->SetProgressPosition(kProgressFull);
            // A transfer that still awaits its final ACK stays, and keeps its TFTP socket, while
            // the state is already Done.
            if (!bootLoader.transfer->AwaitsFinalAck()) bootLoader.transfer.reset();
            ClosePortsNoLongerNeeded();
            bootLoader.view->SetLoadCaption("Load");
            SetState(bootLoader, Done);
            return;
        case Step::Ended:
            bootLoader.transfer.reset();
            ClosePortsNoLongerNeeded();
            return;
        case Step::NoAnswer: {
            // Built first, as the block number goes with the transfer.
            const std::string noAnswer = NoAnswerText(bootLoader.transfer->block());
            bootLoader.transfer.reset();
            ClosePortsNoLongerNeeded();
            bootLoader.view->SetLoadCaption("Load");
            SetState(bootLoader, Idle);
            // Must follow SetState, which shows the Idle text and would overwrite this one.
            bootLoader.view->ShowStatus(noAnswer);
            return;
        }
    }
}

// Waiting for the bridge and for its read request has no end here: the user may start the
// boot loader by hand. From block 1 on every wait is bounded.
void UpgradeServer::OnTick(Clock::time_point now) {
    for (auto& [id, bootLoader] : bootLoaders_) {
        if (!bootLoader.transfer) continue;
        Follow(bootLoader, bootLoader.transfer->OnTick(now));
        // Tested after Follow, which may have just reset the transfer and set Done or Idle;
        // ShowTransfer reads the transfer.
        const bool loading = bootLoader.state == Loading || bootLoader.state == LastBlockSent;
        if (loading && !bootLoader.transferShown) ShowTransfer(bootLoader);
    }
}

void UpgradeServer::ShowTransfer(BootLoader& bootLoader) {
    // The block being sent is not yet acknowledged: at block 5 the bar stands at 4.
    bootLoader.view->SetProgressPosition(bootLoader.transfer->block() - 1);
    bootLoader.view->ShowStatus(StatusOf(bootLoader));
    bootLoader.transferShown = true;
}

void UpgradeServer::CloseTftpSockets() {
    // The transfers are told before their sockets close; they stay in place until a later step
    // ends them.
    for (auto& [id, bootLoader] : bootLoaders_)
        if (bootLoader.transfer) bootLoader.transfer->LoseSocket();
    responder_.CloseTftpSocketsExcept({});
}

void UpgradeServer::ClosePortsNoLongerNeeded() {
    // While anyone is awaited every port stays open, even those that no transfer uses.
    if (responder_.Awaiting()) return;
    std::set<int> transferSockets;
    bool sendingData = false;
    for (const auto& [id, bootLoader] : bootLoaders_) {
        if (!bootLoader.transfer) continue;
        transferSockets.insert(bootLoader.transfer->socket());
        // With one transfer sending on socket 5 and another awaiting its final ACK on 6, both
        // sockets and the BOOTP ones stay; once the first ends, only 6 does. With no transfer
        // left, all close.
        sendingData = sendingData || !bootLoader.transfer->AwaitsFinalAck();
    }
    if (!sendingData) responder_.CloseBootpSockets();
    responder_.CloseTftpSocketsExcept(transferSockets);
}

}  // namespace orvanel
