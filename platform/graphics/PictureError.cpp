/*
 * Builds the exceptions for picture files, pairing each error kind with its German message. The
 * functions return the error by value and leave the throwing to the caller. Texts that name a
 * format take the word from one lookup, so a format reads the same wherever it appears.
 */
#include "PictureError.h"

namespace mirvane {

namespace {

// The format's name as a noun of its own, and as the first part of "...-Format".
struct TFormatNames {
    const char* Noun;
    const char* Prefix;
};

TFormatNames NamesOf(TPictureFormat format) {
    switch (format) {
    case TPictureFormat::Bitmap: return {"Bitmap", "Bitmap"};
    case TPictureFormat::Icon: return {"Symbol", "Symbol"};
    case TPictureFormat::Metafile: return {"Metadatei", "Metadatei"};
    case TPictureFormat::Png: return {"PNG-Bild", "PNG"};
    case TPictureFormat::Jpeg: return {"JPEG-Bild", "JPEG"};
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return {"Bild", "Bild"};
}

}  // namespace

EPictureError UnknownExtensionError(const std::string& extension) {
    // An empty extension gives "(ohne Erweiterung)" instead of empty brackets.
    return {EPictureError::TKind::UnknownExtension,
            "Unbekannte Erweiterung der Bilddatei (" + (extension.empty() ? std::string("ohne Erweiterung") : extension) + ")"};
}

EPictureError CannotOpenError(const std::string& fileName) {
    return {EPictureError::TKind::CannotOpen, "Die Datei \"" + fileName + "\" kann nicht geöffnet werden"};
}

EPictureError CannotCreateError(const std::string& fileName) {
    return {EPictureError::TKind::CannotCreate, "Die Datei \"" + fileName + "\" kann nicht erstellt werden"};
}

EPictureError DamagedError(TPictureFormat format) {
    // The adjective follows the noun's gender: "Ungültige Metadatei", but "Ungültiges PNG-Bild".
    return {EPictureError::TKind::Damaged, std::string(format == TPictureFormat::Metafile ? "Ungültige " : "Ungültiges ") +
                                               NamesOf(format).Noun + ": die Datei ist beschädigt"};
}

EPictureError UnsupportedError(TPictureFormat format, const std::string& what) {
    // Prefix rather than Noun, to get "PNG-Format" and not "PNG-Bild-Format".
    return {EPictureError::TKind::Unsupported, std::string("Nicht unterstütztes ") + NamesOf(format).Prefix + "-Format: " + what};
}

EPictureError TooLargeError() {
    return {EPictureError::TKind::TooLarge, "Das Bild ist zu groß"};
}

}  // namespace mirvane
