#include "loader/BootLoaderServer.h"

#include <algorithm>
#include <variant>

#include "loader/BootpPacket.h"
#include "loader/LoaderStatus.h"
#include "loader/ServerSockets.h"

namespace orvanel {

namespace {

constexpr uint32_t kAnyAddress = 0;
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;
// Past the end of any block count: the progress bar shows full.
constexpr int32_t kProgressFull = 32767;

}  // namespace

BootLoaderServer::BootLoaderServer(ServerSockets& sockets, LoaderView& view)
    : sockets_(sockets), view_(view) {}

BootLoaderServer::~BootLoaderServer() {
    CloseSockets();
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
    blockNumber_ = 1;
    bytesSent_ = 0;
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

void BootLoaderServer::CloseSockets() {
    for (const int socket : interfaceSockets_) sockets_.Close(socket);
    interfaceSockets_.clear();
    interfaceAddresses_.clear();
    ForgetBootLoaderSocket();
}

void BootLoaderServer::ForgetBootLoaderSocket() {
    for (const int socket : offeredSockets_) sockets_.Close(socket);
    offeredSockets_.clear();
    tftpProblem_.clear();
    if (bootLoaderSocket_ != kNoSocket) sockets_.Close(bootLoaderSocket_);
    bootLoaderSocket_ = kNoSocket;
}

void BootLoaderServer::OpenTftpSocket(uint32_t interfaceAddress) {
    const int socket = sockets_.OpenTftpSocket(interfaceAddress);
    if (socket < 0)
        tftpProblem_ = PortProblemText(kTftpServerPort, -socket);
    else
        offeredSockets_.push_back(socket);
}

void BootLoaderServer::SetState(LoaderState state) {
    state_ = state;
    view_.ShowStatus(StatusOf(state));
    if (state == Idle) view_.SetProgressPosition(0);
}

std::string BootLoaderServer::StatusOf(LoaderState state) const {
    if (state == WaitingForBridge && !bootpProblem_.empty()) return bootpProblem_;
    if (state == WaitingForRrq && !tftpProblem_.empty()) return tftpProblem_;
    return StatusText(state, blockNumber_, image_ ? image_->BlockCount() : 0);
}

LoaderState BootLoaderServer::state() const {
    return state_;
}

void BootLoaderServer::OnTick() {
    switch (state_) {
        case WaitingForBridge:
            AnswerBootRequests();
            break;
        case WaitingForRrq:
            AnswerReadRequest();
            break;
        case Loading:
        case LastBlockSent:
            AnswerAck();
            break;
        case Idle:
        case Done:
            break;
    }
}

std::span<uint8_t> BootLoaderServer::ReceiveDatagram(int socket, uint32_t expectedSender) {
    if (socket == kNoSocket) return {};
    const auto received = sockets_.Receive(socket, receiveBuffer_);
    if (received.length <= 0 || received.sender != expectedSender) {
        receiveBuffer_.fill(0);
        return {};
    }
    // A datagram longer than the buffer is cut short here and so matches no packet.
    return std::span(receiveBuffer_)
        .first(std::min(static_cast<size_t>(received.length), receiveBuffer_.size()));
}

// Every interface socket is polled on every tick, also after a reply: a request heard on
// two devices in one tick is answered on both, and the RRQ is awaited at both addresses,
// since the boot loader may take either reply.
void BootLoaderServer::AnswerBootRequests() {
    receiveBuffer_.fill(0);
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
}

// The offered address that the RRQ arrives at serves the transfer, so that the DATA blocks
// come from the address the boot loader asked; the other offered sockets close.
void BootLoaderServer::AnswerReadRequest() {
    receiveBuffer_.fill(0);
    for (auto asked = offeredSockets_.begin(); asked != offeredSockets_.end(); ++asked) {
        if (!IsFirmwareReadRequest(ReceiveDatagram(*asked, temporaryAddress_))) continue;
        bootLoaderSocket_ = *asked;
        offeredSockets_.erase(asked);
        for (const int socket : offeredSockets_) sockets_.Close(socket);
        offeredSockets_.clear();
        SendNextBlock();
        return;
    }
}

// Only the ACK of the block just sent counts. Nothing is ever sent again: a repeated ACK of
// an earlier block is ignored, and a lost block or ACK holds the transfer until it is aborted.
void BootLoaderServer::AnswerAck() {
    receiveBuffer_.fill(0);
    if (!IsAckOf(ReceiveDatagram(bootLoaderSocket_, temporaryAddress_), blockNumber_)) return;
    if (state_ == LastBlockSent) {
        view_.SetProgressPosition(kProgressFull);
        StopServer();
        SetState(Done);
        return;
    }
    view_.SetProgressPosition(blockNumber_);
    ++blockNumber_;
    SendNextBlock();
}

void BootLoaderServer::SendNextBlock() {
    const auto packet = BuildDataPacket(dataPacket_, blockNumber_, image_->BlockFrom(bytesSent_));
    const long sent =
        sockets_.SendTo(bootLoaderSocket_, packet, temporaryAddress_, kBootLoaderDataPort);
    // A block that did not go out is not counted; the boot loader then acknowledges an
    // earlier block, which matches nothing, and the transfer waits to be aborted.
    if (sent > static_cast<long>(kDataHeaderSize))
        bytesSent_ += static_cast<int32_t>(sent - kDataHeaderSize);
    SetState(bytesSent_ >= image_->length() ? LastBlockSent : Loading);
}

}  // namespace orvanel
