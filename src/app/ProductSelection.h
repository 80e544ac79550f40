#pragma once
// The five product kind boxes, their hover previews and the channel boxes of kind 5.
#include <cstdint>

#include "app/window/ControlPanel.h"
#include "app/window/WindowSelection.h"
#include "app/window/EngineLink.h"

namespace qxr {

class ProductSelection {
public:
    ProductSelection(WindowSelection& state, ControlPanel& panel, EngineLink& link);

    void KplBoxClick();
    void RvnBoxClick();
    void Q7MaBoxClick();
    void Q7MkBoxClick();
    void Hive5BoxClick();
    void WifiChannelBoxClick();
    void InnerChannelBoxClick();

    // Hover previews: the picture of the kind and its group, and the client height that shows them.
    void MouseEnter(uint8_t kind);
    void MouseLeave(uint8_t kind);

private:
    void UncheckOtherKinds(Control own);
    // A kind chosen starts with an empty bar, hidden until its run begins.
    void ClearProgress();
    void FillModuleAddresses();
    void OnlineKindWithTest(uint8_t kind, Control own);  // kinds 2 and 3
    // In the passive mode of kind 5 the line runs at the rate of the channel ticked.
    void ApplyPassiveChannelRate();

    WindowSelection& m_state;
    ControlPanel& m_panel;
    EngineLink& m_link;
};

}  // namespace qxr
