#pragma once
// The headless panel with a test's eyes: every change is logged in order (so tests can check
// sequences such as the lock order), captions and progress positions are kept, and registered
// click handlers run when a box's checked state changes, nested, as the real window does.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HeadlessPanel.h"

namespace qxr::test {

class FakePanel : public HeadlessPanel {
  public:
    FakePanel() { HeadlessPanel::SetCaption("QXR UPDATE V2.4"); }

    void SetVisible(Control c, bool v) override {
        HeadlessPanel::SetVisible(c, v);
        log.push_back(std::string(v ? "show:" : "hide:") + ControlName(c));
    }
    void SetEnabled(Control c, bool e) override {
        HeadlessPanel::SetEnabled(c, e);
        log.push_back(std::string(e ? "enable:" : "disable:") + ControlName(c));
    }
    void SetChecked(Control c, bool v) override {
        if (IsChecked(c) == v) return;
        HeadlessPanel::SetChecked(c, v);
        log.push_back(std::string(v ? "check:" : "uncheck:") + ControlName(c));
        if (auto it = onClick.find(c); it != onClick.end()) it->second();
    }
    void SetCaption(const std::string& caption) override {
        HeadlessPanel::SetCaption(caption);
        captions.push_back(caption);
    }
    void SetText(Control c, const std::string& text) override {
        HeadlessPanel::SetText(c, text);
        texts[c].push_back(text);
    }
    void SetProgress(int position) override {
        HeadlessPanel::SetProgress(position);
        progress.push_back(Progress());
    }
    void SetClientHeight(int height) override { clientHeight = height; }

    // The user's click: toggles the box, then its handler runs (through SetChecked).
    void Click(Control c) { SetChecked(c, !IsChecked(c)); }

    std::map<Control, std::function<void()>> onClick;
    std::vector<std::string> log;
    std::vector<std::string> captions;
    std::map<Control, std::vector<std::string>> texts;  // every text set, per control
    std::vector<int> progress;
    int clientHeight = 0;
};

}  // namespace qxr::test
