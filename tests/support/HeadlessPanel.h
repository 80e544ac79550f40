#pragma once
// The window's controls without a window, for the tests of the window's logic: what the handlers
// read (mode boxes, path, version) and write (caption, progress, locks) kept as plain state.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/window/ControlPanel.h"

namespace qxr {

class HeadlessPanel : public ControlPanel {
  public:
    void SetVisible(Control c, bool visible) override { m_controls[c].visible = visible; }
    bool IsVisible(Control c) const override { return Get(c).visible; }
    void SetEnabled(Control c, bool enabled) override { m_controls[c].enabled = enabled; }
    bool IsEnabled(Control c) const override { return Get(c).enabled; }
    bool IsChecked(Control c) const override { return Get(c).checked; }
    // No box has a handler here: the front end sets the mode and the state it implies itself.
    void SetChecked(Control c, bool checked) override { m_controls[c].checked = checked; }
    std::string Text(Control c) const override { return Get(c).text; }
    void SetText(Control c, const std::string& text) override { m_controls[c].text = text; }
    std::vector<std::string> Items(Control c) const override { return Get(c).items; }
    void SetItems(Control c, const std::vector<std::string>& items) override { m_controls[c].items = items; }
    void SetCaption(const std::string& caption) override {
        m_caption = caption;
        if (onCaption) onCaption(caption);
    }
    std::string Caption() const override { return m_caption; }
    void SetProgress(int position) override {
        m_progress = position < 0 ? 0 : position > 100 ? 100 : position;
        progressEnded = false;
    }
    int Progress() const override { return m_progress; }
    void EndProgress() override { progressEnded = true; }
    void SetClientHeight(int) override {}

    std::function<void(const std::string&)> onCaption;
    bool progressEnded = false;  // EndProgress was called since the last SetProgress

    struct State {
        bool visible = true;
        bool enabled = true;
        bool checked = false;
        std::string text;
        std::vector<std::string> items;
    };
    State& At(Control c) { return m_controls[c]; }

  private:
    State Get(Control c) const {
        auto it = m_controls.find(c);
        return it == m_controls.end() ? State{} : it->second;
    }

    std::map<Control, State> m_controls;
    std::string m_caption;
    int m_progress = 0;
};

}  // namespace qxr
