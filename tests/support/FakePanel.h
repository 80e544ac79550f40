#pragma once
// A headless stand-in for the main window: remembers every control's state, runs registered
// click handlers when a box's checked state changes (nested, as the real window does), and logs
// every change in order so tests can check sequences such as the lock order.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/ControlPanel.h"

namespace qxr::test {

class FakePanel : public ControlPanel {
public:
    struct State {
        bool visible = true;
        bool enabled = true;
        bool checked = false;
        std::string text;
        std::vector<std::string> items;
    };

    void SetVisible(Control c, bool v) override {
        m_controls[c].visible = v;
        log.push_back(std::string(v ? "show:" : "hide:") + ControlName(c));
    }
    bool IsVisible(Control c) const override { return Get(c).visible; }
    void SetEnabled(Control c, bool e) override {
        m_controls[c].enabled = e;
        log.push_back(std::string(e ? "enable:" : "disable:") + ControlName(c));
    }
    bool IsEnabled(Control c) const override { return Get(c).enabled; }
    bool IsChecked(Control c) const override { return Get(c).checked; }
    void SetChecked(Control c, bool v) override {
        if (m_controls[c].checked == v) return;
        m_controls[c].checked = v;
        log.push_back(std::string(v ? "check:" : "uncheck:") + ControlName(c));
        if (auto it = onClick.find(c); it != onClick.end()) it->second();
    }
    std::string Text(Control c) const override { return Get(c).text; }
    void SetText(Control c, const std::string& t) override { m_controls[c].text = t; }
    std::vector<std::string> Items(Control c) const override { return Get(c).items; }
    void SetItems(Control c, const std::vector<std::string>& items) override { m_controls[c].items = items; }
    void SetCaption(const std::string& caption) override { m_caption = caption; captions.push_back(caption); }
    std::string Caption() const override { return m_caption; }
    void SetProgress(int position) override {
        m_progress = position < 0 ? 0 : position > 100 ? 100 : position;
        progress.push_back(m_progress);
    }
    int Progress() const override { return m_progress; }
    void SetClientHeight(int height) override { clientHeight = height; }

    // The user's click: toggles the box, then its handler runs (through SetChecked).
    void Click(Control c) { SetChecked(c, !IsChecked(c)); }

    State& At(Control c) { return m_controls[c]; }

    std::map<Control, std::function<void()>> onClick;
    std::vector<std::string> log;
    std::vector<std::string> captions;
    std::vector<int> progress;
    int clientHeight = 0;

private:
    State Get(Control c) const {
        auto it = m_controls.find(c);
        return it == m_controls.end() ? State{} : it->second;
    }

    std::map<Control, State> m_controls;
    std::string m_caption = "QXR UPDATE V2.4";
    int m_progress = 0;
};

}  // namespace qxr::test
