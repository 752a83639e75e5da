// RENDER in the window beside mirvane-render on the same four pictures, in one run.
// The pictures come from mirvane-bench-pictures; name their folder in
// MIRVANE_BENCH_PICTURES (scripts/bench makes them).

#include "Application.h"
#include "InteractionHook.h"
#include "Mirvane1_Main.h"
#include "RenderCommand.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QtGlobal>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <sstream>

namespace {

using namespace mirvane;

// Confirms the queued paths in the open dialog; no message box is expected.
class TScriptedDialogs : public TInteractionHook {
public:
    std::deque<std::string> Paths;
    std::optional<std::string> PictureDialog(const TPictureDialog&) override {
        if (Paths.empty()) return std::nullopt;
        std::string path = Paths.front();
        Paths.pop_front();
        return path;
    }
    int MessageBox(const std::string& text, const std::string&, int) override {
        lastBox = text;
        return IDOK;
    }
    std::string lastBox;
};

std::string Picture(const char* name) {
    const char* folder = std::getenv("MIRVANE_BENCH_PICTURES");
    return std::string(folder ? folder : ".") + "/" + name;
}

// The handler and the repaint it causes: the window takes input again when both are done.
void BM_WindowRender(benchmark::State& state) {
    TScriptedDialogs dialogs;
    SetInteractionHook(&dialogs);
    auto form = MakeForm<TForm1>();
    dialogs.Paths = {Picture("base24.bmp"), Picture("shadow.bmp"), Picture("light.bmp"), Picture("flags.bmp")};
    form->BaseImgDblClick();
    form->ShadowImgDblClick();
    form->LightImgDblClick();
    form->FlagImgDblClick();
    form->show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        form->Button1Click();
        form->ResultImg->repaint();
        QCoreApplication::processEvents();
    }
    if (!dialogs.lastBox.empty()) state.SkipWithError(dialogs.lastBox.c_str());
    SetInteractionHook(nullptr);
    state.SetItemsProcessed(state.iterations() * std::int64_t(form->ResultImg->Picture().Width()) *
                            form->ResultImg->Picture().Height());
}

// The same rendering from the command line: read four files, render, write the result.
void BM_RenderCommand(benchmark::State& state) {
    const std::string output = (std::filesystem::temp_directory_path() / "mirvane-window-bench.bmp").string();
    const std::vector<std::string> args = {Picture("base24.bmp"), "--shadow", Picture("shadow.bmp"), "--light",
                                           Picture("light.bmp"),  "--flags",  Picture("flags.bmp"),  "--output",
                                           output};
    for (auto _ : state) {
        std::istringstream in;
        std::ostringstream out, err;
        if (RunRenderCommand(args, in, out, err) != 0) state.SkipWithError(err.str().c_str());
    }
    std::filesystem::remove(output);
}

BENCHMARK(BM_WindowRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    TApplication application;
    Application->Initialize();
    Application->Title = "Mirvane V1.0";
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
