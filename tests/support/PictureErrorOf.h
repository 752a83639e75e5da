#pragma once
// The picture error a call throws, for tests that check its kind and message.

#include "PictureError.h"

#include <gtest/gtest.h>

namespace mirvane::test {

// Runs f and returns the EPictureError it throws; fails the test when it throws none.
template <class F>
EPictureError PictureErrorOf(F f) {
    try {
        f();
    } catch (const EPictureError& error) {
        return error;
    }
    ADD_FAILURE() << "no error thrown";
    return EPictureError(EPictureError::TKind::Damaged, "");
}

}  // namespace mirvane::test
