/*
 * Describes the firmware loader dialog as data: its title, its size and a list of controls with
 * their IDs, texts, places and styles.
 */
#include "loader/LoaderTemplate.h"

#include "loader/LoaderControls.h"

namespace orvanel {

const DialogTemplate& LoaderTemplate() {
    using enum ControlKind;
    // Built on the first call and shared by later ones, so the returned reference stays valid. The
    // four numbers after a text are left, top, width and height: the "Step 1" box starts at 8, is
    // 43 high and ends at 51, just above "Step 2" at 53. Load starts disabled until LoaderWindow
    // has a file name given or Browse is used. The status text here is replaced as soon as the
    // dialog is initialised.
    static const DialogTemplate dialog{
        133,
        kLoaderTitle,
        240,
        175,
        {
            {kCloseButton, DefaultPushButton, "Close", 95, 154, 50, 14, kTabStop, {}},
            {kAddressInstruction, StaticText,
             "Set the temporary IP Address the bridge should use whilst being programmed", 15, 64,
             213, 22, kStyleNone, {}},
            {kBrowseButton, PushButton, "Browse", 175, 30, 50, 14, kTabStop, {}},
            {kLoadButton, PushButton, "Load", 15, 130, 50, 14, kTabStop | kDisabled, {}},
            {kTemporaryAddressIp, Ipv4Address, "", 74, 76, 100, 15, kTabStop, {}},
            {kFileNameEdit, Edit, "", 15, 30, 159, 14, kTabStop, {}},
            {kProgressBar, ProgressBar, "", 66, 130, 78, 14, kStyleNone, {}},
            {kNoId, StaticText, "Select an image file to load into the selected CAN-Ethernet Bridge",
             15, 18, 210, 8, kStyleNone, {}},
            {kNoId, GroupBox, "Step 1", 9, 8, 222, 43, kStyleNone, {}},
            {kNoId, GroupBox, "Step 2", 9, 53, 222, 43, kStyleNone, {}},
            {kNoId, GroupBox, "Step 3", 9, 99, 222, 53, kStyleNone, {}},
            {kResetInstruction, StaticText,
             "Click the Load button bellow. Then press and hold the button on the CAN-Ethernet "
             "Bridge whilst cycling its power",
             15, 111, 196, 16, kStyleNone, {}},
            {kStatusText, StaticText, "Loading, block 255/255", 145, 130, 80, 14,
             kSunken | kNoWordWrap, {}},
        },
        false};
    return dialog;
}

}  // namespace orvanel
