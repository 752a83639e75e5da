#pragma once
// The row path of targets with a colour table: rows whose map rows are grey worked on as
// table indices, through tables of answers the matcher keeps, and the others as colours
// stored as the target holds them between the steps.

#include "DerivedIndices.h"
#include "RowJob.h"
#include "RowMaps.h"
#include "RowStore.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mirvane {

// The tables a job's index rows look up, from the target's matcher.
struct TIndexSteps {
    TIndexSteps(const TRowJob& job, const TBitmap& target);
    std::shared_ptr<const TColorMatcher> Matcher;
    const TDerivedIndices* Shadow;
    const TDerivedIndices* Light;
    const TDerivedIndices* Flags;
};

// A thread's rows of indices, the unshaded and the working, and a row of colours for
// the random ones.
struct TIndexBuffers {
    explicit TIndexBuffers(int width) : Base(std::size_t(width)), Work(std::size_t(width)), Random(std::size_t(width)) {}
    std::vector<std::uint8_t> Base, Work;
    std::vector<TColor> Random;
};

// What a thread keeps between the rows it renders of a target with a colour table: the
// map rows it reads, the flag runs, a row of colours and one of indices, and its own
// copy of the store between the steps.
struct TTableRows {
    TTableRows(const TRowJob& job, int width, const TRowStore& store)
        : Shadow(width), Light(width), Flags(job.Flags), Work(std::size_t(width)), Base(std::size_t(width)), Store(store),
          Indices(width) {}
    TMapBuffer Shadow, Light;
    TFlagRow Flags;
    std::vector<TColor> Work, Base;  // the working row and the unshaded row
    TRowStore Store;
    TIndexBuffers Indices;
};

// Row y of a target with a colour table: as indices where it can be, as colours otherwise.
void TableRowOf(const TRowJob& job, TBitmap& target, int y, const TIndexSteps& indexSteps, TTableRows& rows);

}  // namespace mirvane
