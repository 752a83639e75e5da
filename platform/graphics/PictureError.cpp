/*
 * Builds the exceptions for picture files, each function filling in a kind, a German message and
 * an English text. The words for a format come from NamesOf, and an errno is put into words by
 * SystemReason. The functions return the exception instead of throwing it, so the throw stands at
 * the caller.
 */
#include "PictureError.h"

#include "Bitmap.h"

#include <string.h>  // strerrordesc_np

namespace mirvane {

namespace {

// The format's name as a noun of its own, and as the first part of "...-Format"; then
// the English noun.
struct TFormatNames {
    const char* Noun;
    const char* Prefix;
    const char* English;
};

TFormatNames NamesOf(TPictureFormat format) {
    switch (format) {
    case TPictureFormat::Bitmap: return {"Bitmap", "Bitmap", "bitmap"};
    case TPictureFormat::Icon: return {"Symbol", "Symbol", "icon"};
    case TPictureFormat::Metafile: return {"Metadatei", "Metadatei", "metafile"};
    case TPictureFormat::Png: return {"PNG-Bild", "PNG", "PNG picture"};
    case TPictureFormat::Jpeg: return {"JPEG-Bild", "JPEG", "JPEG picture"};
    }
    // Reached just for a value outside the enumerators. With no default label above, a compiler
    // can warn when a new format has no case.
    return {"Bild", "Bild", "picture"};
}

// An error of 0 means the system gave no reason, and the text stays as it is; with ENOENT, "cannot
// be read" becomes "cannot be read: No such file or directory".
std::string WithReason(std::string text, int error) {
    return error == 0 ? text : text + ": " + SystemReason(error);
}

}  // namespace

std::string SystemReason(int error) {
    // Not strerror: the window sets the user's locale, and the command line speaks English.
    const char* description = ::strerrordesc_np(error);
    // The description is null for a number the C library does not know; the number itself is then
    // shown, as in "error 9999".
    return description ? description : "error " + std::to_string(error);
}

EPictureError UnknownExtensionError(const std::string& extension) {
    const std::string shown = extension.empty() ? std::string("ohne Erweiterung") : extension;
    return {EPictureError::TKind::UnknownExtension, "Unbekannte Erweiterung der Bilddatei (" + shown + ")",
            "unknown picture file extension (" + (extension.empty() ? std::string("none") : extension) + ")"};
}

EPictureError CannotOpenError(const std::string& fileName, int error) {
    return {EPictureError::TKind::CannotOpen, "Die Datei \"" + fileName + "\" kann nicht geöffnet werden",
            error == 0 ? "cannot be read: not a regular file" : WithReason("cannot be read", error), error};
}

EPictureError CannotCreateError(const std::string& fileName, int error, TCreateFailure failure) {
    const char* english = "cannot be written";
    // The failure changes the English text alone; the German message is the same for all four.
    switch (failure) {
    case TCreateFailure::Write: break;
    case TCreateFailure::NoTemporary:
        english = "cannot be replaced safely: its folder takes no new file, and a file is never written in place";
        break;
    case TCreateFailure::NotWritable: english = "exists and may not be written"; break;
    case TCreateFailure::Folder: english = "is a folder"; break;
    }
    return {EPictureError::TKind::CannotCreate, "Die Datei \"" + fileName + "\" kann nicht erstellt werden",
            WithReason(english, error), error};
}

EPictureError DamagedError(TPictureFormat format) {
    return {EPictureError::TKind::Damaged,
            std::string(format == TPictureFormat::Metafile ? "Ungültige " : "Ungültiges ") + NamesOf(format).Noun +
                ": die Datei ist beschädigt",
            std::string("not a valid ") + NamesOf(format).English + ": the file is damaged"};
}

EPictureError UnsupportedError(TPictureFormat format, TWords what) {
    // Uses the prefix, not the noun, to get "PNG-Format" and not "PNG-Bild-Format". The compound
    // takes its gender from "Format", so the adjective needs no second form here.
    return {EPictureError::TKind::Unsupported, std::string("Nicht unterstütztes ") + NamesOf(format).Prefix + "-Format: " + what.German,
            std::string("unsupported ") + NamesOf(format).English + ": " + what.English};
}

EPictureError TooLargeError() {
    return {EPictureError::TKind::TooLarge, "Das Bild ist zu groß",
            "the picture is too large: more than " + std::to_string(kMaxPixels) + " pixels"};
}

EPictureError FileTooLargeError() {
    // Kind and German message match TooLargeError's; only the English text tells the two apart.
    return {EPictureError::TKind::TooLarge, "Das Bild ist zu groß", "the file is too large: more than 2 GiB"};
}

EPictureError EndedEarlyError(TPictureFormat format, unsigned long long got, unsigned long long declared) {
    // Made just for its German message, so the window shows the same words for a truncated file as
    // for any other damage.
    EPictureError damaged = DamagedError(format);
    return {EPictureError::TKind::Damaged, damaged.Message(),
            "the " + std::string(NamesOf(format).English) + " ends after " + std::to_string(got) +
                " bytes, where its header declares " + std::to_string(declared)};
}

}  // namespace mirvane
