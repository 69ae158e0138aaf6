#include "loader/BootLoaderServer.h"

#include <algorithm>
#include <variant>

#include "loader/BootpPacket.h"
#include "loader/LoaderStatus.h"
#include "loader/ServerSockets.h"
#include "loader/SocketWatch.h"

namespace orvanel {

namespace {

constexpr uint32_t kAnyAddress = 0;
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;
// Past the end of any block count: the progress bar shows full.
constexpr int32_t kProgressFull = 32767;

}  // namespace

BootLoaderServer::BootLoaderServer(ServerSockets& sockets, LoaderView& view, SocketWatch& watch)
    : sockets_(sockets), view_(view), watch_(watch) {}

// Whoever watched the sockets may be gone by now: they close without being unwatched.
BootLoaderServer::~BootLoaderServer() {
    for (const int socket : interfaceSockets_) sockets_.Close(socket);
    for (const int socket : tftpSockets_)
        if (socket != kNoSocket) sockets_.Close(socket);
    if (bootLoaderSocket_ != kNoSocket) sockets_.Close(bootLoaderSocket_);
}

// A final empty block still awaited from the transfer before is given up: the new transfer
// needs the ports.
int BootLoaderServer::StartServer(const std::string& fileName, uint32_t temporaryAddress,
                                  std::span<const uint32_t> interfaceAddresses,
                                  std::optional<uint64_t> bridgeMac) {
    auto read = ReadFirmwareImage(fileName);
    if (const auto* failure = std::get_if<ImageFailure>(&read)) {
        view_.ShowStatus(ImageFailureText(*failure, fileName));
        return -1;
    }
    if (finalAckAwaited_) EndFinalEmptyBlock();
    image_ = std::move(std::get<FirmwareImage>(read));
    temporaryAddress_ = temporaryAddress;
    bootLoader_ = bridgeMac;
    OpenSockets(interfaceAddresses);
    for (const int socket : interfaceSockets_) watch_.Watch(socket);
    blockNumber_ = 1;
    sends_ = 0;
    // Block 1 goes at once, whatever the pace.
    lastSend_ = Clock::time_point::min();
    view_.SetProgressPosition(0);
    view_.SetLoadCaption("Abort");
    SetState(WaitingForBridge);
    return 0;
}

// An interface serves only with both its ports: without port 69 the boot loader that took
// the reply would read the file from whatever else holds that port. Neither socket shares its
// port, so a second server, or another program, that holds one is told, not joined.
void BootLoaderServer::OpenSockets(std::span<const uint32_t> interfaceAddresses) {
    std::string firstProblem;
    for (const uint32_t address : interfaceAddresses) {
        const int bootp = sockets_.OpenBootpSocket(address);
        if (bootp < 0) {
            if (firstProblem.empty()) firstProblem = PortProblemText(kBootpServerPort, -bootp);
            continue;
        }
        // A further address of a device already heard.
        if (std::ranges::find(interfaceSockets_, bootp) != interfaceSockets_.end()) continue;
        const int tftp = sockets_.OpenTftpSocket(address);
        if (tftp < 0) {
            if (firstProblem.empty()) firstProblem = PortProblemText(kTftpServerPort, -tftp);
            sockets_.Close(bootp);
            continue;
        }
        interfaceSockets_.push_back(bootp);
        interfaceAddresses_.push_back(address);
        tftpSockets_.push_back(tftp);
    }
    if (interfaceAddresses.empty())
        serverProblem_ = kNoInterfaceText;
    else if (interfaceSockets_.empty())
        serverProblem_ = firstProblem;
    else
        serverProblem_.clear();
}

void BootLoaderServer::StopServer() {
    CloseSockets();
    finalAckAwaited_ = false;
    image_.reset();
    view_.SetLoadCaption("Load");
}

void BootLoaderServer::Close(int socket) {
    watch_.Unwatch(socket);
    sockets_.Close(socket);
}

void BootLoaderServer::CloseSockets() {
    CloseBootpSockets();
    ForgetBootLoaderSocket();
    tftpSockets_.clear();
}

void BootLoaderServer::CloseBootpSockets() {
    for (const int socket : interfaceSockets_) Close(socket);
    interfaceSockets_.clear();
    interfaceAddresses_.clear();
}

void BootLoaderServer::ForgetBootLoaderSocket() {
    for (int& socket : tftpSockets_) {
        if (socket != kNoSocket) Close(socket);
        socket = kNoSocket;
    }
    offeredSockets_.clear();
    if (bootLoaderSocket_ != kNoSocket) Close(bootLoaderSocket_);
    bootLoaderSocket_ = kNoSocket;
}

void BootLoaderServer::SetState(LoaderState state) {
    state_ = state;
    view_.ShowStatus(StatusOf(state));
    if (state == Idle) view_.SetProgressPosition(0);
}

void BootLoaderServer::SetBlockInterval(std::chrono::milliseconds interval) {
    blockInterval_ = interval;
}

std::string BootLoaderServer::StatusOf(LoaderState state) const {
    if (state == WaitingForBridge && !serverProblem_.empty()) return serverProblem_;
    return StatusText(state, blockNumber_, image_ ? image_->BlockCount() : 0);
}

LoaderState BootLoaderServer::state() const {
    return state_;
}

bool BootLoaderServer::Busy() const {
    return (state_ != Idle && state_ != Done) || finalAckAwaited_;
}

void BootLoaderServer::OnReadable(int socket, Clock::time_point now) {
    const bool bootp = std::ranges::find(interfaceSockets_, socket) != interfaceSockets_.end();
    switch (state_) {
        case WaitingForBridge:
            if (bootp) AnswerBootRequests();
            break;
        case WaitingForRrq:
            if (bootp)
                AnswerBootRequests();
            else
                AnswerReadRequest(socket, now);
            break;
        case Loading:
        case LastBlockSent:
            if (socket == bootLoaderSocket_) AnswerTransferDatagram(now);
            break;
        case Done:
            if (finalAckAwaited_ && socket == bootLoaderSocket_ &&
                IsAckOf(ReceiveDatagram(socket, temporaryAddress_), blockNumber_))
                EndFinalEmptyBlock();
            break;
        case Idle:
            break;
    }
}

// Waiting for the bridge and for its read request has no end: the user starts the boot
// loader by hand. From block 1 on every wait is bounded.
void BootLoaderServer::OnTick(Clock::time_point now) {
    if (state_ != Loading && state_ != LastBlockSent && !finalAckAwaited_) return;
    if (sends_ == 0)
        SendBlockWhenPaced(now);
    else if (now >= lastSend_ + kAckWaits[sends_ - 1])
        ResendOrGiveUp(now);
    if ((state_ == Loading || state_ == LastBlockSent) && !transferShown_) ShowTransfer();
}

std::span<uint8_t> BootLoaderServer::ReceiveDatagram(int socket, uint32_t expectedSender) {
    receiveBuffer_.fill(0);
    const auto received = sockets_.Receive(socket, receiveBuffer_);
    if (received.length <= 0 || received.sender != expectedSender) return {};
    // A datagram longer than the buffer is cut short here and so matches no packet.
    return std::span(receiveBuffer_)
        .first(std::min(static_cast<size_t>(received.length), receiveBuffer_.size()));
}

// Every interface socket is read once, also after a reply: a request heard on two devices
// at once is answered on both, and the RRQ is awaited at both addresses, since the boot
// loader may take either reply. Until the RRQ, the boot loader served is answered again
// whenever it asks again, since a reply may be lost on the way; any other boot loader is
// passed over. From the RRQ on the BOOTP sockets are no longer read.
void BootLoaderServer::AnswerBootRequests() {
    for (size_t i = 0; i < interfaceSockets_.size(); ++i) {
        const auto request = ReceiveDatagram(interfaceSockets_[i], kAnyAddress);
        if (!IsBootRequest(request) || tftpSockets_[i] == kNoSocket) continue;
        const auto reply = request.first<kBootpPacketSize>();
        const uint64_t hardwareAddress = HardwareAddressOf(reply);
        if (bootLoader_ && *bootLoader_ != hardwareAddress) {
            view_.PassedOver(hardwareAddress);
            continue;
        }
        bootLoader_ = hardwareAddress;
        Offer(i);
        MakeBootReply(reply, temporaryAddress_, interfaceAddresses_[i]);
        sockets_.SendTo(interfaceSockets_[i], reply, kLimitedBroadcast, kBootpClientPort);
        if (state_ == WaitingForRrq) continue;
        view_.SetProgressRange(image_->BlockCount());
        SetState(WaitingForRrq);
    }
}

void BootLoaderServer::Offer(size_t i) {
    const int socket = tftpSockets_[i];
    if (std::ranges::find(offeredSockets_, socket) != offeredSockets_.end()) return;
    offeredSockets_.push_back(socket);
    watch_.Watch(socket);
}

// The offered address that the RRQ arrives at serves the transfer, so that the DATA blocks
// come from the address the boot loader asked; the other TFTP sockets close, and the BOOTP
// sockets are no longer read.
void BootLoaderServer::AnswerReadRequest(int socket, Clock::time_point now) {
    if (std::ranges::find(offeredSockets_, socket) == offeredSockets_.end()) return;
    if (!IsFirmwareReadRequest(ReceiveDatagram(socket, temporaryAddress_))) return;
    bootLoaderSocket_ = socket;
    offeredSockets_.clear();
    for (const int tftp : tftpSockets_)
        if (tftp != socket && tftp != kNoSocket) Close(tftp);
    tftpSockets_.clear();
    for (const int bootp : interfaceSockets_) watch_.Unwatch(bootp);
    StartTransfer(now);
}

// The ACK of the block awaited moves the transfer on; a read request again means that the
// boot loader has started its read over. Anything else, a repeated ACK of an earlier block
// too, is ignored: answering it would send each later block twice.
void BootLoaderServer::AnswerTransferDatagram(Clock::time_point now) {
    const auto datagram = ReceiveDatagram(bootLoaderSocket_, temporaryAddress_);
    if (IsFirmwareReadRequest(datagram)) {
        view_.SetProgressPosition(0);
        StartTransfer(now);
    } else if (sends_ > 0 && IsAckOf(datagram, blockNumber_)) {
        AnswerAck(now);
    }
}

void BootLoaderServer::StartTransfer(Clock::time_point now) {
    blockNumber_ = 1;
    sends_ = 0;
    SetState(image_->BlockCount() == 1 ? LastBlockSent : Loading);
    transferShown_ = true;
    SendBlockWhenPaced(now);
}

// "Done" shows on the ACK of the last block that holds data: the image is all there, and a
// boot loader may not acknowledge an empty block.
void BootLoaderServer::AnswerAck(Clock::time_point now) {
    if (state_ == LastBlockSent) {
        view_.SetProgressPosition(kProgressFull);
        if (image_->length() % FirmwareImage::kBlockSize == 0)
            SendFinalEmptyBlock(now);
        else
            StopServer();
        SetState(Done);
        return;
    }
    ++blockNumber_;
    sends_ = 0;
    state_ = blockNumber_ == image_->BlockCount() ? LastBlockSent : Loading;
    transferShown_ = false;
    SendBlockWhenPaced(now);
}

// The BOOTP sockets close; the boot loader socket stays for the empty block, which holds no
// data and so goes at once, whatever the pace.
void BootLoaderServer::SendFinalEmptyBlock(Clock::time_point now) {
    CloseBootpSockets();
    view_.SetLoadCaption("Load");
    finalAckAwaited_ = true;
    ++blockNumber_;
    sends_ = 0;
    SendBlockNow(now);
}

void BootLoaderServer::EndFinalEmptyBlock() {
    finalAckAwaited_ = false;
    CloseSockets();
    image_.reset();
}

void BootLoaderServer::SendBlockWhenPaced(Clock::time_point now) {
    if (now + kEarlyTick < lastSend_ + blockInterval_) return;
    SendBlockNow(now);
}

// A block that did not go out is sent again like a lost one.
void BootLoaderServer::SendBlockNow(Clock::time_point now) {
    const int32_t offset = (blockNumber_ - 1) * FirmwareImage::kBlockSize;
    const auto packet = BuildDataPacket(dataPacket_, blockNumber_, image_->BlockFrom(offset));
    if (bootLoaderSocket_ != kNoSocket)
        sockets_.SendTo(bootLoaderSocket_, packet, temporaryAddress_, kBootLoaderDataPort);
    lastSend_ = now;
    ++sends_;
}

// The final empty block is given up quietly: the image is all there, and "Done" stays.
void BootLoaderServer::ResendOrGiveUp(Clock::time_point now) {
    if (sends_ < kAckWaits.size()) {
        SendBlockNow(now);
        return;
    }
    if (finalAckAwaited_) {
        EndFinalEmptyBlock();
        return;
    }
    const std::string noAnswer = NoAnswerText(blockNumber_);
    StopServer();
    SetState(Idle);
    view_.ShowStatus(noAnswer);
}

// Shown on the tick rather than on each ACK: blocks come faster than anyone reads them.
void BootLoaderServer::ShowTransfer() {
    view_.SetProgressPosition(blockNumber_ - 1);
    view_.ShowStatus(StatusOf(state_));
    transferShown_ = true;
}

}  // namespace orvanel
