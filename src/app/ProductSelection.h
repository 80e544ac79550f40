#pragma once
// The five product kind boxes, their hover previews and the channel boxes of kind 5.
#include <cstdint>

#include "platform/Comm.h"
#include "app/window/ControlPanel.h"
#include "protocol/WindowState.h"

namespace qxr {

class ProductSelection {
public:
    ProductSelection(WindowState& state, ControlPanel& panel, Comm& com);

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
    void FillModuleAddresses();
    void OnlineKindWithTest(uint8_t kind, Control own);  // kinds 2 and 3

    WindowState& m_state;
    ControlPanel& m_panel;
    Comm& m_com;
};

}  // namespace qxr
