#pragma once
// Many bases rendered with the same maps into one folder, each result named after its
// base: the plan of the results' names, checked before anything is rendered, and the
// run, with a line of progress and a summary of what failed.

#include "BandedRender.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mirvane {

struct TBatch {
    std::vector<std::string> Bases;
    std::string Shadow;  // each map "" when not given
    std::string Light;
    std::string Flags;
    std::string Folder;
    std::optional<TOutputFormat> Format;  // else each base's own: PNG for PNG and JPEG, else a bitmap
};

// One picture of a batch: its base, and where its result goes in which format.
struct TBatchPicture {
    std::string Base;
    std::string Output;
    TOutputFormat Format;
};

// Whether both names are one existing file (links and relative names seen through).
bool SameFile(const std::string& a, const std::string& b);

// The results: FOLDER/STEM.png or FOLDER/STEM.bmp for each base. Throws Exception, naming
// the files, when the folder is none, when two results would be one file, or when a
// result would replace one of the batch's own pictures.
std::vector<TBatchPicture> PlanBatch(const TBatch& batch);

// Renders every picture with render, which throws on failure; several at once when there
// are enough of them to keep threads threads busy, else one after another. Each failure's
// message goes to err as it happens (through report), the rest go on; when progress is
// set, a line on err shows how far the batch has got. Returns how many failed, after a
// summary line naming them when any did.
std::size_t RunBatch(const std::vector<TBatchPicture>& pictures, unsigned threads,
                     const std::function<void(const TBatchPicture&)>& render,
                     const std::function<void(const std::string& message)>& report, std::ostream& err,
                     bool progress);

class TFileWatch;

// Renders again, for ever, whenever a picture watch watches changes: every picture when a
// map named in maps does, else those whose base did. Each rendering is told by a line
// ("rendered OUTPUT") through report, and so is each failure, unless the picture
// changes again at once: a picture caught while its writer was still at work is
// rendered again when the writer is done, not reported as damaged. Ends only by an
// exception (the watch failing) or a signal.
[[noreturn]] void RenderOnChanges(const std::vector<TBatchPicture>& pictures, const std::vector<std::string>& maps,
                                  unsigned threads, TFileWatch& watch,
                                  const std::function<void(const TBatchPicture&)>& render,
                                  const std::function<void(const std::string& message)>& report, std::ostream& err);

}  // namespace mirvane
