#pragma once
// Scripted stand-ins for the modal dialogs and message boxes, so that tests can drive the
// window without anyone at the screen. The program never sets a hook: it always shows
// the real dialogs.

#include <optional>
#include <string>

namespace mirvane {

class TPictureDialog;

class TInteractionHook {
public:
    virtual ~TInteractionHook() = default;
    // The full path the user confirms in a picture dialog, or nothing for Cancel.
    virtual std::optional<std::string> PictureDialog(const TPictureDialog& dialog) = 0;
    // The button the user presses in a message box (IDOK, IDCANCEL, ...).
    virtual int MessageBox(const std::string& text, const std::string& caption, int flags) = 0;
};

// Null puts the real dialogs and message boxes back.
void SetInteractionHook(TInteractionHook* hook);
TInteractionHook* InteractionHook();

}  // namespace mirvane
