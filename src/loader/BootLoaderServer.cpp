#include "loader/BootLoaderServer.h"

#include <utility>

#include "upgrade/LoaderStatus.h"
#include "upgrade/LoaderView.h"

namespace orvanel {

// A final empty block still awaited from the transfer before is given up: the new transfer
// needs the ports.
int BootLoaderServer::StartServer(const std::string& fileName, uint32_t temporaryAddress,
                                  std::span<const uint32_t> interfaceAddresses,
                                  std::optional<uint64_t> bridgeMac) {
    std::optional<FirmwareImage> image = ReadImageOrSayWhy(fileName, view_);
    if (!image) return -1;
    if (bootLoader_) server_.Stop(*bootLoader_);
    bootLoader_ =
        server_.Serve(std::move(*image), temporaryAddress, interfaceAddresses, bridgeMac, view_);
    return 0;
}

void BootLoaderServer::StopServer() {
    if (bootLoader_) server_.Stop(*bootLoader_);
    bootLoader_.reset();
    view_.SetLoadCaption("Load");
}

void BootLoaderServer::SetState(LoaderState state) {
    state_ = state;
    view_.ShowStatus(StatusText(state, 1, 0));
    if (state == Idle) view_.SetProgressPosition(0);
}

}  // namespace orvanel
