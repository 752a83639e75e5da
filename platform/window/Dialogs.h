#pragma once
// The picture-open and picture-save dialogs: a file dialog with a preview pane, the
// picture formats as file types, and the German texts of the platform.

#include <string>
#include <vector>

class QWidget;

namespace mirvane {

// One entry of the file-type list: its name and the patterns it lists.
struct TFileType {
    std::string Name;
    std::vector<std::string> Patterns;
};

// The preview pane's text for a picture of the given size ("300 x 200"), and for none.
std::string PreviewSizeText(int width, int height);
inline constexpr const char* kPreviewNone = "(Keine)";

class TPictureDialog {
public:
    enum class TKind : unsigned char { Open, Save };

    TPictureDialog(QWidget* owner, TKind kind) : owner_(owner), kind_(kind) {}
    virtual ~TPictureDialog() = default;

    // The extension a name typed without one gets, as given: "*.bmp" and ".bmp" both
    // give ".bmp".
    std::string DefaultExt;
    // Before Execute, where the dialog starts: the folder (the current one when this
    // system has no such folder) and the name; a name with wildcards lists the files
    // that match it until the user picks a file type. After a confirmed Execute, the
    // chosen file's full path.
    std::string FileName;
    // The file type shown, counted from 1; after a confirmed Execute, the user's pick.
    int FilterIndex = 1;

    TKind Kind() const { return kind_; }
    // Modal. True when the user confirms a name, false when they cancel.
    bool Execute();

private:
    QWidget* owner_;
    TKind kind_;
};

// The file types a dialog of kind lists: all pictures first, then one entry per format;
// the open dialog also lists PNG and JPEG, which only it reads.
const std::vector<TFileType>& PictureFileTypes(TPictureDialog::TKind kind);

// Does not require the file to exist: a typed name of a missing file is confirmed too.
class TOpenPictureDialog : public TPictureDialog {
public:
    explicit TOpenPictureDialog(QWidget* owner) : TPictureDialog(owner, TKind::Open) {}
};

// Asks nothing about a file that exists already.
class TSavePictureDialog : public TPictureDialog {
public:
    explicit TSavePictureDialog(QWidget* owner) : TPictureDialog(owner, TKind::Save) {}
};

}  // namespace mirvane
