#pragma once
// The narrow view of the main window that the link protocol and the update procedures need.
// Keeps them free of the widget toolkit, so a headless front end can drive them too.
#include <string>
#include <vector>

namespace qxr {

enum class Control {
    TeLabel1,
    TeComboBox1,
    Memo1,
    TeGroupBox1,
    kpl,
    rvn,
    maq7,
    mkq7,
    hive5,
    Label1,
    Mm_Path,
    Bt_Open,
    Bt_Update,
    CheckBox2,
    CheckBox1,
    TeGroupBox3,
    wifiup,
    innerup,
    Label2,
    ComboBox1,
    BitBtn1,
    TeCheckBox5,
    TeLabel3,
    TeSComboBox2,
    BitBtn2,
    Label6,
    PB_Update,
    TeGroupBox2,
    ImageQ7MA,
    ImageQ7MK,
    ImageRVN,
    ImageKPL,
    Imagehive5,
    Button1,
    Button2,
    Button3,
    Button4,
    // The status line under the controls: what the last module connect found, the wait for a reset.
    StatusLine,
    // The line beside it: whether the port is open, and at which rate.
    PortLine,
    // Beside Update while an update runs: stops it as closing the window would, without closing.
    StopButton,
    // Within reach without the hidden buttons: the settings dialog, the version read back, and the
    // records of past updates.
    SettingsButton,
    ReadVersionButton,
    HistoryButton,
    // On the settings dialog.
    Ed_Port,
    Ed_Baud,
    Ed_Ver,
};

const char* ControlName(Control control);

class ControlPanel {
  public:
    virtual ~ControlPanel() = default;
    virtual void SetVisible(Control control, bool visible) = 0;
    virtual bool IsVisible(Control control) const = 0;
    virtual void SetEnabled(Control control, bool enabled) = 0;
    virtual bool IsEnabled(Control control) const = 0;
    virtual bool IsChecked(Control control) const = 0;
    // When the state changes, the box's click handler runs at once, nested, before this returns.
    virtual void SetChecked(Control control, bool checked) = 0;
    // Texts are UTF-8. Setting a text or items from code raises no change event.
    virtual std::string Text(Control control) const = 0;
    virtual void SetText(Control control, const std::string& text) = 0;
    virtual std::vector<std::string> Items(Control control) const = 0;
    virtual void SetItems(Control control, const std::vector<std::string>& items) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
    // The bar keeps its position within 0..100.
    virtual void SetProgress(int position) = 0;
    virtual int Progress() const = 0;
    // The run has ended: the bar keeps its position but no longer counts down a time left.
    virtual void EndProgress() = 0;
    virtual void SetClientHeight(int height) = 0;

    void Show(Control control) { SetVisible(control, true); }
    void Hide(Control control) { SetVisible(control, false); }
};

}  // namespace qxr
