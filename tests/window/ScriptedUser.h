#pragma once
// A user who answers the picture dialogs and message boxes from a script and writes down
// what they were shown. Installed for the lifetime of the object.

#include "Application.h"
#include "Dialogs.h"
#include "InteractionHook.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::test {

struct TShownBox {
    std::string Text;
    std::string Caption;
    int Flags;
};

class TScriptedUser : public TInteractionHook {
public:
    TScriptedUser() { SetInteractionHook(this); }
    ~TScriptedUser() override { SetInteractionHook(nullptr); }
    TScriptedUser(const TScriptedUser&) = delete;
    TScriptedUser& operator=(const TScriptedUser&) = delete;

    // The next dialog confirms this path.
    void WillPick(const std::string& path) { answers_.emplace_back(path); }
    // The next dialog is cancelled.
    void WillCancel() { answers_.emplace_back(std::nullopt); }

    std::optional<std::string> PictureDialog(const TPictureDialog& dialog) override {
        dialogStarts_.push_back(dialog.FileName);
        if (answers_.empty()) {
            ADD_FAILURE() << "a picture dialog opened that the script did not expect";
            return std::nullopt;
        }
        std::optional<std::string> answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    int MessageBox(const std::string& text, const std::string& caption, int flags) override {
        boxes_.push_back({text, caption, flags});
        return IDOK;
    }

    // FileName of each dialog as it opened.
    const std::vector<std::string>& DialogStarts() const { return dialogStarts_; }
    const std::vector<TShownBox>& Boxes() const { return boxes_; }
    bool AllAnswersUsed() const { return answers_.empty(); }

private:
    std::deque<std::optional<std::string>> answers_;
    std::vector<std::string> dialogStarts_;
    std::vector<TShownBox> boxes_;
};

}  // namespace mirvane::test
