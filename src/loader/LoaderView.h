#pragma once

#include <cstdint>
#include <string>

namespace orvanel {

// What the boot loader server shows: the loader window implements it on its controls.
class LoaderView {
public:
    virtual ~LoaderView() = default;
    virtual void ShowStatus(const std::string& text) = 0;
    // The progress bar runs from 0 to maximum; a position past it shows the bar full.
    virtual void SetProgressRange(int32_t maximum) = 0;
    virtual void SetProgressPosition(int32_t position) = 0;
    // "Load", or "Abort" while the server runs.
    virtual void SetLoadCaption(const std::string& caption) = 0;
};

}  // namespace orvanel
