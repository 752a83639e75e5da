/*
 * Keeps one process-wide hook pointer, null until set; it neither owns nor locks it.
 */
#include "InteractionHook.h"

namespace mirvane {

namespace {
TInteractionHook* installedHook = nullptr;
}

void SetInteractionHook(TInteractionHook* hook) { installedHook = hook; }
TInteractionHook* InteractionHook() { return installedHook; }

}  // namespace mirvane
