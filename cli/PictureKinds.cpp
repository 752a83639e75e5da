/*
 * Tells a picture's kind by its first bytes or by the ending of its name. ContentOfFile reads a
 * file's start and leaves the judging to ContentOf; the name checks open nothing.
 */
#include "PictureKinds.h"

#include "FileIO.h"
#include "JpegDecode.h"
#include "PictureError.h"
#include "PngDecode.h"

#include <string_view>

namespace mirvane {

namespace {

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = text[text.size() - suffix.size() + i];
        // Only text is lowered, so suffix must come in lower case: "A.PNG" ends with ".png", but
        // nothing would match ".PNG".
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != suffix[i]) return false;
    }
    return true;
}

}  // namespace

TContent ContentOf(std::span<const std::uint8_t> start) {
    if (IsPng(start)) return TContent::Png;
    if (IsJpeg(start)) return TContent::Jpeg;
    if (start.size() >= 2 && start[0] == 'B' && start[1] == 'M') return TContent::Bitmap;
    return TContent::Other;
}

TContent ContentOfFile(const std::string& fileName) {
    try {
        TInputFile file(fileName);
        std::uint8_t start[kSignatureBytes] = {};
        const std::span<std::uint8_t> piece[] = {start};
        return ContentOf(std::span(start, std::size_t(file.ReadAt(0, piece))));
    } catch (const EPictureError&) {
        // An unreadable file is no error here: OwnFormatOf then goes by the name.
        return TContent::Other;
    }
}

bool NamesPng(const std::string& name) { return EndsWithIgnoringCase(name, ".png"); }

bool NamesJpeg(const std::string& name) {
    for (const char* extension : {".jpg", ".jpeg", ".jpe", ".jfif"})
        if (EndsWithIgnoringCase(name, extension)) return true;
    return false;
}

}  // namespace mirvane
