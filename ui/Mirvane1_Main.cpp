/*
 * Builds the main window in code and connects its picture slots to the comic renderer. A double
 * click loads a picture into an input slot through one shared open dialog, and a right click
 * empties a map slot. RENDER hands the loaded pictures to TComicImage and puts its bitmap in the
 * result slot, from which Save Result writes a file. The flags and the placeholder are shared by
 * the whole file rather than held per form, and FormCreate resets them.
 */
#include "Mirvane1_Main.h"

#include "Application.h"
#include "ComicGraph.h"
#include "Resources.h"

#include <QFont>

// Resources compiled into a static library are registered only when asked for.
static int RegisterProgramResources() {
    // Q_INIT_RESOURCE must not be used inside a namespace, so this function stays at global scope.
    Q_INIT_RESOURCE(mirvane);
    return 0;
}
// Initialising this constant makes the call at program start; its value is never read.
[[maybe_unused]] static const int kProgramResourcesRegistered = RegisterProgramResources();

namespace mirvane {

TForm1* Form1 = nullptr;

namespace {

constexpr int kSlotSize = 300;

// A slot showing the placeholder also holds a bitmap, so these flags, not the slots, tell whether
// there is a picture to use.
bool BaseLoaded = false;
bool ShadowLoaded = false;
bool LightLoaded = false;
bool FlagLoaded = false;
// Loading or emptying an input does not reset this, so Save Result writes the last rendered
// picture even if the inputs have changed since.
bool ResultRendered = false;
std::unique_ptr<TBitmap> NoImageBitmap;

// What an emptied slot shows; an empty bitmap when FormCreate could not load the resource.
const TBitmap& Placeholder() {
    static const TBitmap none;
    return NoImageBitmap ? *NoImageBitmap : none;
}

// "MS Sans Serif" at a height of 11 pixels, or the nearest sans-serif font at hand.
QFont WindowFont() {
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

}  // namespace

// The flags are copies, but the bitmap pointer still belongs to this file and is valid only until
// FormCreate replaces the placeholder.
TMainWindowState MainWindowState() {
    return {BaseLoaded, ShadowLoaded, LightLoaded, FlagLoaded, ResultRendered, NoImageBitmap.get()};
}

TForm1::TForm1() {
    SetCaption("Mirvane V1.0");
    SetBorderStyle(bsSingle);
    SetBounds(210, 135, 574, 456);
    // The controls reach 1020 x 700, FlagImg ending at 720 + 300 and ResultImg at 400 + 300, so
    // the bounds of 574 x 456 alone would cut them off.
    SetWindowState(wsMaximized);
    SetColor(clBtnFace);
    setFont(WindowFont());

    BaseImg = AddImage(8, 8);
    ShadowImg = AddImage(408, 352);
    LightImg = AddImage(408, 8);
    FlagImg = AddImage(720, 160);
    ResultImg = AddImage(8, 400);
    Label1 = AddLabel(128, 312, 59, 13, "Base Bitmap");
    Label2 = AddLabel(536, 656, 84, 13, "Shadow Graymap");
    Label3 = AddLabel(520, 312, 68, 13, "Light Graymap");
    Label4 = AddLabel(864, 464, 44, 13, "Flag Map");
    Label5 = AddLabel(128, 384, 65, 13, "Result Bitmap");
    Button1 = AddButton(320, 344, 75, 57, "RENDER");
    Button3 = AddButton(320, 312, 75, 25, "Save Result");
    setTabOrder(Button1, Button3);

    // Both dialogs live as long as the form, which lets each one start from its own last confirmed
    // folder, name and file type.
    OpenPictureDialog1 = std::make_unique<TOpenPictureDialog>(this);
    OpenPictureDialog1->DefaultExt = "*.bmp";
    OpenPictureDialog1->FileName = "C:\\*.bmp";
    SavePictureDialog1 = std::make_unique<TSavePictureDialog>(this);
    SavePictureDialog1->DefaultExt = "*.bmp";
    SavePictureDialog1->FileName = "C:\\*.bmp";

    // The base gets no OnMouseUp handler, so unlike the maps it can be replaced but not emptied.
    BaseImg->OnDblClick = [this] { BaseImgDblClick(); };
    ShadowImg->OnDblClick = [this] { ShadowImgDblClick(); };
    ShadowImg->OnMouseUp = [this](TMouseButton b, TShiftState s, int x, int y) { ShadowImgMouseUp(b, s, x, y); };
    LightImg->OnDblClick = [this] { LightImgDblClick(); };
    LightImg->OnMouseUp = [this](TMouseButton b, TShiftState s, int x, int y) { LightImgMouseUp(b, s, x, y); };
    FlagImg->OnDblClick = [this] { FlagImgDblClick(); };
    FlagImg->OnMouseUp = [this](TMouseButton b, TShiftState s, int x, int y) { FlagImgMouseUp(b, s, x, y); };
    Button1->OnClick = [this] { Button1Click(); };
    Button3->OnClick = [this] { Button3Click(); };
    // The slots get their placeholder only when this event fires, not during construction.
    OnCreate = [this] { FormCreate(); };
}

TImage* TForm1::AddImage(int left, int top) {
    // The form is the parent and deletes the image, so the raw pointer needs no delete; labels and
    // buttons work the same way.
    auto* image = new TImage(this);
    image->setGeometry(left, top, kSlotSize, kSlotSize);
    image->SetCenter(true);
    return image;
}

TLabel* TForm1::AddLabel(int left, int top, int width, int height, const char* caption) {
    auto* label = new TLabel(this);
    label->SetBounds(left, top, width, height);
    label->SetCaption(caption);
    return label;
}

TButton* TForm1::AddButton(int left, int top, int width, int height, const char* caption) {
    auto* button = new TButton(this);
    button->SetBounds(left, top, width, height);
    button->SetCaption(caption);
    return button;
}

void TForm1::FormCreate() {
    // An empty bitmap is stored first, so if loading "NO" throws, Placeholder still has something
    // to return.
    NoImageBitmap = std::make_unique<TBitmap>();
    *NoImageBitmap = LoadBitmapResource("NO");
    BaseImg->Picture().SetBitmap(*NoImageBitmap);
    ShadowImg->Picture().SetBitmap(*NoImageBitmap);
    LightImg->Picture().SetBitmap(*NoImageBitmap);
    FlagImg->Picture().SetBitmap(*NoImageBitmap);
    ResultImg->Picture().SetBitmap(*NoImageBitmap);
    // The flags outlive a form, so a second one in the same process would otherwise start with the
    // state of the first.
    BaseLoaded = false;
    ShadowLoaded = false;
    LightLoaded = false;
    FlagLoaded = false;
    ResultRendered = false;
}

void TForm1::LoadSlot(TImage& slot, bool& loaded) {
    if (!OpenPictureDialog1->Execute()) return;
    slot.Picture().LoadFromFile(OpenPictureDialog1->FileName);
    // Set after the load, so a load that throws leaves the flag as it was.
    loaded = true;
}

void TForm1::ClearSlot(TImage& slot, bool& loaded, TMouseButton button) {
    // Mouse-up arrives for the other buttons too, including those of a double click that loads,
    // and these must not empty the slot.
    if (button != mbRight) return;
    loaded = false;
    slot.Picture().SetBitmap(Placeholder());
}

void TForm1::BaseImgDblClick() { LoadSlot(*BaseImg, BaseLoaded); }
void TForm1::ShadowImgDblClick() { LoadSlot(*ShadowImg, ShadowLoaded); }
void TForm1::LightImgDblClick() { LoadSlot(*LightImg, LightLoaded); }
void TForm1::FlagImgDblClick() { LoadSlot(*FlagImg, FlagLoaded); }

void TForm1::ShadowImgMouseUp(TMouseButton Button, TShiftState, int, int) { ClearSlot(*ShadowImg, ShadowLoaded, Button); }
void TForm1::LightImgMouseUp(TMouseButton Button, TShiftState, int, int) { ClearSlot(*LightImg, LightLoaded, Button); }
void TForm1::FlagImgMouseUp(TMouseButton Button, TShiftState, int, int) { ClearSlot(*FlagImg, FlagLoaded, Button); }

void TForm1::Button1Click() {
    if (!BaseLoaded) {
        Application->MessageBox("No Base Image loaded!", "User Error", MB_OK | MB_ICONERROR);
        return;
    }
    // A slot whose flag is off is never read, so its placeholder takes no part. Taking a
    // picture as a bitmap turns an icon or a metafile into an empty bitmap in its slot.
    const TBitmap* shadow = ShadowLoaded ? &ShadowImg->Picture().Bitmap() : nullptr;
    const TBitmap* light = LightLoaded ? &LightImg->Picture().Bitmap() : nullptr;
    const TBitmap* flags = FlagLoaded ? &FlagImg->Picture().Bitmap() : nullptr;
    const TBitmap& base = BaseImg->Picture().Bitmap();

    // The renderer gets pointers to the bitmaps inside the slots, so the slots must not change
    // until Render returns. A null map means that slot takes no part.
    TComicImage renderer(&base);
    renderer.ShadowMap = shadow;
    renderer.LightMap = light;
    renderer.FlagMap = flags;
    // A new bitmap belongs to the result and is released with it once the slot has its copy.
    const TRenderResult result = renderer.Render();
    ResultImg->Picture().SetBitmap(result.Bitmap());
    // Reached only when rendering and the copy succeeded; if either throws, the flag keeps its
    // earlier value.
    ResultRendered = true;
}

void TForm1::Button3Click() {
    if (!ResultRendered) {
        Application->MessageBox("No Result Image Rendered now!\rUse [RENDER] to generate one!", "User Error",
                                MB_OK | MB_ICONERROR);
        return;
    }
    // A cancelled dialog writes nothing, and the result stays available for another try.
    if (SavePictureDialog1->Execute()) ResultImg->Picture().SaveToFile(SavePictureDialog1->FileName);
}

}  // namespace mirvane
