/*
 * Words a picture's failure as role, name and the error's English text, with the standard stream
 * spelt out where the name is "-".
 */
#include "Messages.h"

#include "BandedRender.h"

namespace mirvane {

Exception PictureFailure(std::string_view role, const std::string& name, const EPictureError& error) {
    const bool output = role == kOutputRole;
    if (name == kStandardStream)
        return Exception(std::string(output ? "standard output" : std::string(role) + " on standard input") + ": " +
                         error.English());
    return Exception(std::string(role) + " " + name + ": " + error.English());
}

}  // namespace mirvane
