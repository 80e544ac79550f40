/*
 * Gives each Control its enumerator's name, which the dialogs use as object names for their
 * widgets.
 */
#include "app/window/ControlPanel.h"

namespace qxr {

const char* ControlName(Control control) {
    switch (control) {
// Each use expands to a case that returns the stringized enumerator, so a name always matches its
// enumerator.
#define QXR_NAME(n)  \
    case Control::n: \
        return #n;
        QXR_NAME(TeLabel1)
        QXR_NAME(TeComboBox1) QXR_NAME(Memo1) QXR_NAME(TeGroupBox1) QXR_NAME(kpl) QXR_NAME(rvn) QXR_NAME(maq7)
            QXR_NAME(mkq7) QXR_NAME(hive5) QXR_NAME(Label1) QXR_NAME(Mm_Path) QXR_NAME(Bt_Open)
                QXR_NAME(Bt_Update) QXR_NAME(CheckBox2) QXR_NAME(CheckBox1) QXR_NAME(TeGroupBox3)
                    QXR_NAME(wifiup) QXR_NAME(innerup) QXR_NAME(Label2) QXR_NAME(ComboBox1) QXR_NAME(BitBtn1)
                        QXR_NAME(TeCheckBox5) QXR_NAME(TeLabel3) QXR_NAME(TeSComboBox2) QXR_NAME(BitBtn2)
                            QXR_NAME(Label6) QXR_NAME(PB_Update) QXR_NAME(TeGroupBox2) QXR_NAME(ImageQ7MA)
                                QXR_NAME(ImageQ7MK) QXR_NAME(ImageRVN) QXR_NAME(ImageKPL) QXR_NAME(Imagehive5)
                                    QXR_NAME(Button1) QXR_NAME(Button2) QXR_NAME(Button3) QXR_NAME(Button4) QXR_NAME(StatusLine)
                                        QXR_NAME(PortLine) QXR_NAME(StopButton) QXR_NAME(SettingsButton)
                                            QXR_NAME(ReadVersionButton) QXR_NAME(HistoryButton)
                                        QXR_NAME(Ed_Port) QXR_NAME(Ed_Baud) QXR_NAME(Ed_Ver)
#undef QXR_NAME
    }
    // A value outside the listed enumerators, such as an integer cast to Control, gets an empty
    // name.
    return "";
}

}  // namespace qxr
