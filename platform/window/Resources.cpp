/*
 * Reads embedded resources whole into memory; the bitmap and icon loaders decode those bytes, so a
 * missing name throws before decoding starts.
 */
#include "Resources.h"

#include "BmpCodec.h"
#include "Exception.h"
#include "IcoCodec.h"

#include <QFile>

namespace mirvane {

std::vector<std::uint8_t> ResourceBytes(const std::string& name) {
    // The ":/" prefix makes QFile look in the compiled-in resources, not on disk.
    QFile resource(":/" + QString::fromStdString(name));
    if (!resource.open(QIODevice::ReadOnly)) throw Exception("Ressource " + name + " wurde nicht gefunden");
    const QByteArray bytes = resource.readAll();
    return {bytes.begin(), bytes.end()};
}

TBitmap LoadBitmapResource(const std::string& name) { return ReadBmp(ResourceBytes(name)); }

TIconImage LoadIconResource(const std::string& name) { return ReadIco(ResourceBytes(name)); }

}  // namespace mirvane
