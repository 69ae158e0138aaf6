#pragma once

#include <cstdint>
#include <string>

namespace orvanel {

// What the boot loader server shows of one boot loader: the loader window implements it on its
// controls, orvanelctl upgrade as the progress of each bridge.
class LoaderView {
public:
    virtual ~LoaderView() = default;
    virtual void ShowStatus(const std::string& text) = 0;
    // The progress bar runs from 0 to maximum; a position past it shows the bar full.
    virtual void SetProgressRange(int32_t maximum) = 0;
    virtual void SetProgressPosition(int32_t position) = 0;
    // "Load", or "Abort" while the server runs.
    virtual void SetLoadCaption(const std::string& caption) = 0;
    // A boot loader asked whose hardware address is not the one served: it gets no answer.
    // Nothing to show in the window, where the status keeps waiting for the right one.
    virtual void PassedOver(uint64_t /*hardwareAddress*/) {}
};

}  // namespace orvanel
