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
    for (const int socket : offeredSockets_) sockets_.Close(socket);
    if (bootLoaderSocket_ != kNoSocket) sockets_.Close(bootLoaderSocket_);
}

int BootLoaderServer::StartServer(const std::string& fileName, uint32_t temporaryAddress,
                                  std::span<const uint32_t> interfaceAddresses) {
    auto read = ReadFirmwareImage(fileName);
    if (const auto* failure = std::get_if<ImageFailure>(&read)) {
        view_.ShowStatus(ImageFailureText(*failure, fileName));
        return -1;
    }
    image_ = std::move(std::get<FirmwareImage>(read));
    temporaryAddress_ = temporaryAddress;
    OpenBootpSockets(interfaceAddresses);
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

void BootLoaderServer::OpenBootpSockets(std::span<const uint32_t> interfaceAddresses) {
    int firstError = 0;
    for (const uint32_t address : interfaceAddresses) {
        const int socket = sockets_.OpenBootpSocket(address);
        if (socket < 0) {
            if (firstError == 0) firstError = -socket;
            continue;
        }
        // A further address of a device already heard.
        if (std::ranges::find(interfaceSockets_, socket) != interfaceSockets_.end()) continue;
        interfaceSockets_.push_back(socket);
        interfaceAddresses_.push_back(address);
    }
    if (interfaceAddresses.empty())
        bootpProblem_ = kNoInterfaceText;
    else if (interfaceSockets_.empty())
        bootpProblem_ = PortProblemText(kBootpServerPort, firstError);
    else
        bootpProblem_.clear();
}

void BootLoaderServer::StopServer() {
    CloseSockets();
    image_.reset();
    view_.SetLoadCaption("Load");
}

void BootLoaderServer::Close(int socket) {
    watch_.Unwatch(socket);
    sockets_.Close(socket);
}

void BootLoaderServer::CloseSockets() {
    for (const int socket : interfaceSockets_) Close(socket);
    interfaceSockets_.clear();
    interfaceAddresses_.clear();
    ForgetBootLoaderSocket();
}

void BootLoaderServer::ForgetBootLoaderSocket() {
    for (const int socket : offeredSockets_) Close(socket);
    offeredSockets_.clear();
    tftpProblem_.clear();
    if (bootLoaderSocket_ != kNoSocket) Close(bootLoaderSocket_);
    bootLoaderSocket_ = kNoSocket;
}

void BootLoaderServer::OpenTftpSocket(uint32_t interfaceAddress) {
    const int socket = sockets_.OpenTftpSocket(interfaceAddress);
    if (socket < 0) {
        tftpProblem_ = PortProblemText(kTftpServerPort, -socket);
        return;
    }
    offeredSockets_.push_back(socket);
    watch_.Watch(socket);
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
    if (state == WaitingForBridge && !bootpProblem_.empty()) return bootpProblem_;
    if (state == WaitingForRrq && !tftpProblem_.empty()) return tftpProblem_;
    return StatusText(state, blockNumber_, image_ ? image_->BlockCount() : 0);
}

LoaderState BootLoaderServer::state() const {
    return state_;
}

void BootLoaderServer::OnReadable(int socket, Clock::time_point now) {
    switch (state_) {
        case WaitingForBridge:
            if (std::ranges::find(interfaceSockets_, socket) != interfaceSockets_.end())
                AnswerBootRequests();
            break;
        case WaitingForRrq:
            AnswerReadRequest(socket, now);
            break;
        case Loading:
        case LastBlockSent:
            if (socket == bootLoaderSocket_) AnswerTransferDatagram(now);
            break;
        case Idle:
        case Done:
            break;
    }
}

// Waiting for the bridge and for its read request has no end: the user starts the boot
// loader by hand. From block 1 on every wait is bounded.
void BootLoaderServer::OnTick(Clock::time_point now) {
    if (state_ != Loading && state_ != LastBlockSent) return;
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
// loader may take either reply. Then the BOOTP sockets are no longer read: later requests
// wait in them unanswered.
void BootLoaderServer::AnswerBootRequests() {
    for (size_t i = 0; i < interfaceSockets_.size(); ++i) {
        const auto request = ReceiveDatagram(interfaceSockets_[i], kAnyAddress);
        if (!IsBootRequest(request)) continue;
        OpenTftpSocket(interfaceAddresses_[i]);
        const auto reply = request.first<kBootpPacketSize>();
        MakeBootReply(reply, temporaryAddress_, interfaceAddresses_[i]);
        sockets_.SendTo(interfaceSockets_[i], reply, kLimitedBroadcast, kBootpClientPort);
        view_.SetProgressRange(image_->BlockCount());
        SetState(WaitingForRrq);
    }
    if (state_ == WaitingForRrq)
        for (const int socket : interfaceSockets_) watch_.Unwatch(socket);
}

// The offered address that the RRQ arrives at serves the transfer, so that the DATA blocks
// come from the address the boot loader asked; the other offered sockets close.
void BootLoaderServer::AnswerReadRequest(int socket, Clock::time_point now) {
    const auto asked = std::ranges::find(offeredSockets_, socket);
    if (asked == offeredSockets_.end()) return;
    if (!IsFirmwareReadRequest(ReceiveDatagram(socket, temporaryAddress_))) return;
    bootLoaderSocket_ = socket;
    offeredSockets_.erase(asked);
    for (const int offered : offeredSockets_) Close(offered);
    offeredSockets_.clear();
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

void BootLoaderServer::AnswerAck(Clock::time_point now) {
    if (state_ == LastBlockSent) {
        view_.SetProgressPosition(kProgressFull);
        // TFTP ends a read with a block shorter than 512 bytes, so an image that fills its
        // last block is followed by an empty one. It goes once: the image is all there, and
        // after "Done" nothing waits for its ACK.
        if (image_->length() % FirmwareImage::kBlockSize == 0) SendBlock(blockNumber_ + 1, now);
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

void BootLoaderServer::SendBlockWhenPaced(Clock::time_point now) {
    if (now + kEarlyTick < lastSend_ + blockInterval_) return;
    SendBlock(blockNumber_, now);
    ++sends_;
}

// A block that did not go out is sent again like a lost one.
void BootLoaderServer::SendBlock(int32_t blockNumber, Clock::time_point now) {
    const int32_t offset = (blockNumber - 1) * FirmwareImage::kBlockSize;
    const auto packet = BuildDataPacket(dataPacket_, blockNumber, image_->BlockFrom(offset));
    if (bootLoaderSocket_ != kNoSocket)
        sockets_.SendTo(bootLoaderSocket_, packet, temporaryAddress_, kBootLoaderDataPort);
    lastSend_ = now;
}

void BootLoaderServer::ResendOrGiveUp(Clock::time_point now) {
    if (sends_ < kAckWaits.size()) {
        SendBlock(blockNumber_, now);
        ++sends_;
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
