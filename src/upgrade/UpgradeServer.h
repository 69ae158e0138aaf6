#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "upgrade/BootpResponder.h"
#include "upgrade/FirmwareImage.h"
#include "upgrade/LoaderState.h"
#include "upgrade/TftpTransfer.h"

namespace orvanel {

class LoaderView;
class ServerSockets;
class SocketWatch;

// The PC side of the Ethernet boot of one bridge or of several at once. The BOOTP responder
// answers each boot loader served with its own temporary address; each boot loader's read
// request starts a transfer of its own on the TFTP socket it came to, port 69, from which all
// its DATA blocks go. A datagram that arrives there belongs to the boot loader whose
// temporary address sent it, so no boot loader's ACK moves another's transfer, and one from
// any other address is passed over. Each boot loader has a view that shows how it goes, in
// the loader window's states and texts.
//
// Runs on one thread: each datagram is answered as it arrives, and a tick (every 20 ms) does
// what is timed (a block sent again, a paced block, the progress shown). Its sockets never
// block.
class UpgradeServer {
public:
    using Clock = std::chrono::steady_clock;

    UpgradeServer(ServerSockets& sockets, SocketWatch& watch);
    UpgradeServer(const UpgradeServer&) = delete;
    UpgradeServer& operator=(const UpgradeServer&) = delete;

    // The pace for boot loaders that cannot take blocks as fast as they acknowledge them: each
    // block that holds data goes no earlier than this after the block before. 0 answers each
    // ACK at once. From now on, for the transfers under way too.
    void SetBlockInterval(std::chrono::milliseconds interval);

    // Serves the image to one more boot loader: the one with this hardware address, or without
    // one the first that asks and is not served otherwise, offered the temporary address
    // (network byte order). The ports open on the interfaces' addresses first when none serves
    // (CanServe). From now on the view shows how it goes, from "Waiting for Bridge...", or why
    // no interface can serve. Returns the handle by which it is known.
    int Serve(FirmwareImage image, uint32_t temporaryAddress,
              std::span<const uint32_t> interfaceAddresses, std::optional<uint64_t> hardwareAddress,
              LoaderView& view);
    // Serves it no more, whatever it was doing, and forgets it, quietly; the sockets that no
    // other boot loader needs close.
    void Stop(int bootLoader);
    LoaderState StateOf(int bootLoader) const;
    // Not yet ended: waiting for its boot loader or sending the image, or "Done" with the final
    // empty block still waiting for its ACK.
    bool Busy(int bootLoader) const;
    // A boot loader not yet ended has this temporary address: another given it could not be
    // told apart.
    bool Serves(uint32_t temporaryAddress) const;
    // Some interface can serve a boot loader: both its ports are open. Until then nothing may
    // send a bridge into its boot loader; the status says why.
    bool CanServe() const { return responder_.CanServe(); }

    // A datagram waits on a watched socket: takes it and answers it.
    void OnReadable(int socket, Clock::time_point now);
    void OnTick(Clock::time_point now);
    // Every TFTP socket closes: the boot loaders that wait for a reply or for their read
    // request are not served any more, and the transfers under way end like ones whose boot
    // loader no longer answers.
    void CloseTftpSockets();

private:
    struct BootLoader {
        FirmwareImage image;
        uint32_t temporaryAddress;
        LoaderView* view;
        LoaderState state = Idle;
        std::optional<TftpTransfer> transfer;
        // The transfer's block and progress are shown as they are now.
        bool transferShown = true;
    };

    void SetState(BootLoader& bootLoader, LoaderState state);
    // The state's status text, or why its wait may never end.
    std::string StatusOf(const BootLoader& bootLoader) const;
    void AnswerBootRequests();
    // The read request of a boot loader answered, at a socket that its reply named.
    void StartTransfer(int id, int socket, Clock::time_point now);
    void Follow(BootLoader& bootLoader, TftpTransfer::Step step);
    // The transfer's block and progress, since the tick before: shown on the tick rather than
    // on each ACK, as blocks come faster than anyone reads them.
    void ShowTransfer(BootLoader& bootLoader);
    // Closes what no boot loader needs any more: until its read request a boot loader may send
    // it to any interface's address; a transfer keeps its own TFTP socket to its end; and port
    // 67 stays held while any transfer still sends data.
    void ClosePortsNoLongerNeeded();

    ServerSockets& sockets_;
    BootpResponder responder_;
    std::chrono::milliseconds blockInterval_{0};
    std::map<int, BootLoader> bootLoaders_;
    int nextBootLoader_ = 0;
    // Zero-filled before each datagram is taken.
    std::array<uint8_t, 2048> buffer_{};
};

}  // namespace orvanel
