#pragma once

// Fakes of the operator's side: message boxes that remember what they said, file dialogs
// that answer from a script, and a file bar that remembers where it was put.

#include <deque>
#include <string>
#include <vector>

#include "platform/prompts.h"

namespace korvane::test {

class FakePrompts final : public IPrompts {
  public:
    struct Shown {
        std::string text;
        std::string caption;
    };

    MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons) override {
        messages.push_back({text, caption});
        return MessageAnswer::Ok;
    }
    // Each dialog answers with the next scripted path; with none left it is cancelled.
    std::string ChooseSaveFile(const FileDialogRequest& request) override {
        saveRequests.push_back(request);
        return Next(savePaths);
    }
    std::string ChooseOpenFile(const FileDialogRequest& request) override {
        openRequests.push_back(request);
        return Next(openPaths);
    }

    // How many messages said exactly `text`.
    int Count(const std::string& text) const {
        int n = 0;
        for (const Shown& m : messages) n += m.text == text ? 1 : 0;
        return n;
    }
    // How many messages contain `part`.
    int CountContaining(const std::string& part) const {
        int n = 0;
        for (const Shown& m : messages) n += m.text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    std::vector<Shown> messages;
    std::deque<std::string> savePaths;
    std::deque<std::string> openPaths;
    std::vector<FileDialogRequest> saveRequests;
    std::vector<FileDialogRequest> openRequests;

  private:
    static std::string Next(std::deque<std::string>& paths) {
        if (paths.empty()) return {};
        std::string path = paths.front();
        paths.pop_front();
        return path;
    }
};

class FakeFileBar final : public IFileBar {
  public:
    void ShowFileBar(int speedMs) override {
        ++shown;
        speed = speedMs;
    }
    void SetFilePosition(int percent) override { positions.push_back(percent); }
    int shown = 0;
    int speed = -1;
    std::vector<int> positions;
};

}  // namespace korvane::test
