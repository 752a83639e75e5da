#pragma once
// The main window: five image slots (base, shadow, light, flag map, result), their
// labels, the RENDER and Save Result buttons and the picture dialogs.

#include "Controls.h"
#include "Dialogs.h"
#include "Forms.h"

#include <memory>

namespace mirvane {

class TForm1 : public TForm {
public:
    // Builds every component; the application then runs FormCreate.
    TForm1();

    // The components, in the order they are created and stacked.
    TImage* BaseImg;
    TImage* ShadowImg;
    TImage* LightImg;
    TImage* FlagImg;
    TImage* ResultImg;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TLabel* Label5;
    TButton* Button1;
    TButton* Button3;
    std::unique_ptr<TOpenPictureDialog> OpenPictureDialog1;
    std::unique_ptr<TSavePictureDialog> SavePictureDialog1;

    void FormCreate();
    void BaseImgDblClick();
    void ShadowImgDblClick();
    void LightImgDblClick();
    void FlagImgDblClick();
    void ShadowImgMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    void LightImgMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    void FlagImgMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    void Button1Click();
    void Button3Click();

private:
    TImage* AddImage(int left, int top);
    TLabel* AddLabel(int left, int top, int width, int height, const char* caption);
    TButton* AddButton(int left, int top, int width, int height, const char* caption);
    // Loads the picture the user picks into a slot and marks the slot loaded.
    void LoadSlot(TImage& slot, bool& loaded);
    // The right button empties a map slot: flag off, the placeholder shown again.
    void ClearSlot(TImage& slot, bool& loaded, TMouseButton button);
};

extern TForm1* Form1;

// The unit's state, read-only, for the tests.
struct TMainWindowState {
    bool BaseLoaded;
    bool ShadowLoaded;
    bool LightLoaded;
    bool FlagLoaded;
    bool ResultRendered;
    const TBitmap* NoImageBitmap;
};
TMainWindowState MainWindowState();

}  // namespace mirvane
