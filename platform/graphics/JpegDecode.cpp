// JPEG decoding through libjpeg. libjpeg reports errors through its error manager's
// error_exit, which here jumps back by longjmp, so the functions that call setjmp hold
// nothing with a destructor and use none of their own locals after the jump; everything
// that needs cleaning up lives in their caller. The callbacks libjpeg calls are plain
// functions without destructors too, so no jump ever crosses a C++ frame that has any.

#include "JpegDecode.h"

#include "BmpFormat.h"
#include "Exception.h"
#include "ExifOrientation.h"

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <limits>
#include <memory>
#include <new>

namespace mirvane {

namespace {

// Real progressive files have a dozen scans; every scan goes over the whole image's
// coefficients again, so a file of thousands of tiny scans would take minutes.
constexpr int kMaxScans = 100;

enum class TJpegOutcome : unsigned char { Done, Damaged };

struct TJpegErrors {
    jpeg_error_mgr Manager;  // first, so libjpeg's pointer to it is one to this
    std::jmp_buf Jump;
};

// Bytes libjpeg takes from a TByteSource, a buffer at a time.
constexpr std::size_t kSourceBufferBytes = 64 * 1024;

struct TJpegSource {
    jpeg_source_mgr Manager;  // first, so libjpeg's pointer to it is one to this
    TByteSource* Bytes;
    JOCTET Buffer[kSourceBufferBytes];
};

// libjpeg's state and what it reports, owned by the caller of the setjmp functions.
struct TJpegSession {
    jpeg_decompress_struct Info{};
    TJpegErrors Errors{};
    jpeg_progress_mgr Progress{};
    TJpegSource Source{};
    // Known once the header is read: the image data is one scan (a baseline file, say).
    bool SingleScan = false;
    // The EXIF orientation, read with the header (the saved segments go at the end of
    // the decompression).
    int Orientation = 1;

    TJpegSession() = default;
    TJpegSession(const TJpegSession&) = delete;
    TJpegSession& operator=(const TJpegSession&) = delete;
    // Also right for a state that was never created, or only in part: libjpeg frees
    // what its memory manager holds, if anything.
    ~TJpegSession() { jpeg_destroy_decompress(&Info); }
};

extern "C" void JpegFailWithJump(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TJpegErrors*>(info->err)->Jump, 1);
}

// Warnings about metadata leave the pixels whole, and so does the end of the file where
// the end-of-image marker should be, after a single scan: had any of its data been
// missing, the decoder would have said so (JWRN_HIT_MARKER). Every other warning means
// data was lost or made up (a truncated file decodes its missing part as grey), and so
// does an early end of a file of several scans, which may lack whole scans: those fail
// the decode.
extern "C" void JpegFailOnDataWarning(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    const int code = info->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC) return;
    if (code == JWRN_JPEG_EOF && static_cast<const TJpegSession*>(info->client_data)->SingleScan) return;
    JpegFailWithJump(info);
}

extern "C" void JpegLimitScans(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) JpegFailWithJump(info);
}

extern "C" void JpegStartSource(j_decompress_ptr) {}
extern "C" void JpegEndSource(j_decompress_ptr) {}

// Where the bytes end, an end-of-image marker stands in, with libjpeg's warning, as its
// own sources do: the warning handler above decides whether the file is whole.
extern "C" boolean JpegFillFromSource(j_decompress_ptr info) {
    auto* source = reinterpret_cast<TJpegSource*>(info->src);
    std::size_t got = source->Bytes->Read(source->Buffer);
    if (got == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->Buffer[0] = 0xFF;
        source->Buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->Manager.next_input_byte = source->Buffer;
    source->Manager.bytes_in_buffer = got;
    return TRUE;
}

extern "C" void JpegSkipInSource(j_decompress_ptr info, long count) {
    jpeg_source_mgr* manager = info->src;
    if (count <= 0) return;
    while (std::size_t(count) > manager->bytes_in_buffer) {
        count -= long(manager->bytes_in_buffer);
        JpegFillFromSource(info);
    }
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= std::size_t(count);
}

// The first bufferful is read beforehand, so the signature can be checked before libjpeg
// starts. False when it is not a JPEG's.
bool PrimeSource(TJpegSource& source, TByteSource& bytes) {
    source.Bytes = &bytes;
    source.Manager.init_source = JpegStartSource;
    source.Manager.fill_input_buffer = JpegFillFromSource;
    source.Manager.skip_input_data = JpegSkipInSource;
    source.Manager.resync_to_restart = jpeg_resync_to_restart;
    source.Manager.term_source = JpegEndSource;
    source.Manager.next_input_byte = source.Buffer;
    source.Manager.bytes_in_buffer = bytes.Read(source.Buffer);
    return IsJpeg({source.Buffer, source.Manager.bytes_in_buffer});
}

TJpegOutcome ReadHeader(TJpegSession& session) {
    jpeg_decompress_struct* info = &session.Info;
    info->err = jpeg_std_error(&session.Errors.Manager);
    session.Errors.Manager.error_exit = JpegFailWithJump;
    session.Errors.Manager.emit_message = JpegFailOnDataWarning;
    if (setjmp(session.Errors.Jump)) return TJpegOutcome::Damaged;
    info->client_data = &session;  // kept by jpeg_create_decompress
    jpeg_create_decompress(info);
    session.Progress.progress_monitor = JpegLimitScans;
    info->progress = &session.Progress;
    info->src = &session.Source.Manager;
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);  // EXIF, for the orientation
    jpeg_read_header(info, TRUE);
    return TJpegOutcome::Done;
}

TJpegOutcome ReadPixels(TJpegSession& session, TBitmap& bitmap) {
    jpeg_decompress_struct* info = &session.Info;
    if (setjmp(session.Errors.Jump)) return TJpegOutcome::Damaged;
    session.SingleScan = !jpeg_has_multiple_scans(info);
    jpeg_start_decompress(info);
    if (info->output_width != JDIMENSION(bitmap.Width()) || info->output_height != JDIMENSION(bitmap.Height()) ||
        info->output_components != (bitmap.PixelFormat() == TPixelFormat::pf8bit ? 1 : 3))
        JpegFailWithJump(reinterpret_cast<j_common_ptr>(info));
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = bitmap.ScanLine(int(info->output_scanline));
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return TJpegOutcome::Done;
}

TJpegOutcome StartScanlines(TJpegSession& session, int width, int height, int components) {
    jpeg_decompress_struct* info = &session.Info;
    if (setjmp(session.Errors.Jump)) return TJpegOutcome::Damaged;
    session.SingleScan = !jpeg_has_multiple_scans(info);
    jpeg_start_decompress(info);
    if (info->output_width != JDIMENSION(width) || info->output_height != JDIMENSION(height) ||
        info->output_components != components)
        JpegFailWithJump(reinterpret_cast<j_common_ptr>(info));
    return TJpegOutcome::Done;
}

// The next rows into the first rows of band, the decompression finished after the last.
TJpegOutcome ReadScanlines(TJpegSession& session, TBitmap& band, int rows) {
    jpeg_decompress_struct* info = &session.Info;
    if (setjmp(session.Errors.Jump)) return TJpegOutcome::Damaged;
    for (int y = 0; y < rows; ++y) {
        JSAMPROW row = band.ScanLine(y);
        jpeg_read_scanlines(info, &row, 1);
    }
    if (info->output_scanline == info->output_height) jpeg_finish_decompress(info);
    return TJpegOutcome::Done;
}

// The header as libjpeg has read it into session; throws when it is not one we decode.
TJpegHeader HeaderOf(const jpeg_decompress_struct& info, TPictureFormat format) {
    constexpr auto kLargest = JDIMENSION(std::numeric_limits<int>::max());
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kLargest || info.image_height > kLargest)
        throw DamagedError(format);
    TJpegHeader header{int(info.image_width), int(info.image_height), false};
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE: header.Grey = true; break;
    case JCS_YCbCr:
    case JCS_RGB: break;
    case JCS_CMYK:
    case JCS_YCCK: throw UnsupportedError(format, {"CMYK-Farben", "CMYK colours"});
    default: throw UnsupportedError(format, {"unbekannter Farbraum", "an unknown colour space"});
    }
    if (info.num_components != (header.Grey ? 1 : 3)) throw UnsupportedError(format, {"unbekannter Farbraum", "an unknown colour space"});
    return header;
}

// The orientation the file's EXIF segment records, 1 (upright) where none does.
int OrientationOf(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1) {
            const int orientation = ExifOrientationOf({marker->data, marker->data_length});
            if (orientation != 1) return orientation;
        }
    return 1;
}

TJpegHeader OpenHeader(TJpegSession& session, TByteSource& bytes, TPictureFormat format) {
    if (!PrimeSource(session.Source, bytes)) throw DamagedError(format);
    if (ReadHeader(session) != TJpegOutcome::Done) {
        if (session.Info.global_state == 0) throw std::bad_alloc();  // libjpeg could not make its state
        throw DamagedError(format);
    }
    session.Orientation = OrientationOf(session.Info);
    return HeaderOf(session.Info, format);
}

}  // namespace

bool IsJpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

TJpegHeader ReadJpegHeader(std::span<const std::uint8_t> bytes, TPictureFormat format) {
    auto session = std::make_unique<TJpegSession>();
    TMemorySource source(bytes);
    return OpenHeader(*session, source, format);
}

TBitmap DecodeJpeg(std::span<const std::uint8_t> bytes, TPictureFormat format, TJpegOrientation orientation) {
    TMemorySource source(bytes);
    return DecodeJpeg(source, format, orientation);
}

TBitmap DecodeJpeg(TByteSource& bytes, TPictureFormat format, TJpegOrientation orientation) {
    // On the heap: the session holds the source's buffer.
    auto owned = std::make_unique<TJpegSession>();
    TJpegSession& session = *owned;
    const TJpegHeader header = OpenHeader(session, bytes, format);
    if (std::int64_t(header.Width) * header.Height > kMaxPixels) throw TooLargeError();

    // The bitmap's rows are filled in place: B, G, R as a 24-bit bitmap keeps them, or
    // one grey byte that is also the index into the grey table.
    session.Info.out_color_space = header.Grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    TBitmap bitmap = header.Grey ? NewBitmap(header.Width, header.Height, TPixelFormat::pf8bit, GreyColorTable(256))
                                 : NewBitmap(header.Width, header.Height, TPixelFormat::pf24bit, {});
    if (ReadPixels(session, bitmap) != TJpegOutcome::Done) throw DamagedError(format);
    if (orientation == TJpegOrientation::Stored || session.Orientation == 1) return bitmap;
    return Oriented(bitmap, session.Orientation);
}

struct TJpegBandReader::TState {
    TByteSource* Bytes = nullptr;
    std::string Name;
    std::unique_ptr<TJpegSession> Session;  // while rows are still to be read from it
    TJpegHeader Header;
    int NextRow = 0;
    TBitmap Whole;  // a picture to be turned, decoded and turned for its first band
};

std::unique_ptr<TJpegBandReader> TJpegBandReader::Open(TByteSource& bytes, const std::string& name,
                                                       TJpegOrientation orientation) {
    auto state = std::make_unique<TState>();
    state->Bytes = &bytes;
    state->Name = name;
    state->Session = std::make_unique<TJpegSession>();
    try {
        state->Header = OpenHeader(*state->Session, bytes, TPictureFormat::Jpeg);
    } catch (const EPictureError&) {
        if (bytes.Failed() != 0) throw CannotOpenError(name, bytes.Failed());
        throw;
    }
    TJpegHeader& header = state->Header;
    if (std::int64_t(header.Width) * header.Height > kMaxPixels) throw TooLargeError();
    const int turned = orientation == TJpegOrientation::Applied ? state->Session->Orientation : 1;
    // Turned a quarter, the picture shows as high as it is wide.
    if (turned >= 5) std::swap(header.Width, header.Height);
    if (turned == 1) {
        state->Session->Info.out_color_space = header.Grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
        if (StartScanlines(*state->Session, header.Width, header.Height, header.Grey ? 1 : 3) != TJpegOutcome::Done)
            throw DamagedError(TPictureFormat::Jpeg);
    }
    auto reader = std::unique_ptr<TJpegBandReader>(new TJpegBandReader(std::move(state)));
    if (turned != 1) {
        // Turning needs every row: the picture is decoded whole, now, from the same bytes.
        reader->state_->Whole = DecodeWholeAfterHeader(*reader->state_, orientation);
    }
    return reader;
}

TBitmap TJpegBandReader::DecodeWholeAfterHeader(TState& state, TJpegOrientation orientation) {
    TJpegSession& session = *state.Session;
    TJpegHeader stored{int(session.Info.image_width), int(session.Info.image_height), state.Header.Grey};
    session.Info.out_color_space = stored.Grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    TBitmap bitmap = stored.Grey ? NewBitmap(stored.Width, stored.Height, TPixelFormat::pf8bit, GreyColorTable(256))
                                 : NewBitmap(stored.Width, stored.Height, TPixelFormat::pf24bit, {});
    if (ReadPixels(session, bitmap) != TJpegOutcome::Done) {
        if (state.Bytes->Failed() != 0) throw CannotOpenError(state.Name, state.Bytes->Failed());
        throw DamagedError(TPictureFormat::Jpeg);
    }
    const int turned = orientation == TJpegOrientation::Applied ? session.Orientation : 1;
    state.Session.reset();
    if (turned == 1) return bitmap;
    return Oriented(bitmap, turned);
}

TJpegBandReader::TJpegBandReader(std::unique_ptr<TState> state) : state_(std::move(state)) {}

TJpegBandReader::~TJpegBandReader() = default;

int TJpegBandReader::Width() const { return state_->Header.Width; }

int TJpegBandReader::Height() const { return state_->Header.Height; }

TBitmap TJpegBandReader::NewBand(int rows) const {
    const TJpegHeader& header = state_->Header;
    return header.Grey ? NewBitmap(header.Width, rows, TPixelFormat::pf8bit, GreyColorTable(256))
                       : NewBitmap(header.Width, rows, TPixelFormat::pf24bit, {});
}

void TJpegBandReader::ReadBand(int firstRow, int rows, TBitmap& band) {
    TState& state = *state_;
    if (firstRow != state.NextRow || rows < 0 || rows > Height() - firstRow || rows > band.Height() ||
        band.Width() != Width() || band.PixelFormat() != (state.Header.Grey ? TPixelFormat::pf8bit : TPixelFormat::pf24bit))
        throw Exception("The band does not fit the picture");
    if (!state.Whole.Empty()) {
        for (int y = 0; y < rows; ++y) std::copy_n(state.Whole.ScanLine(firstRow + y), band.Stride(), band.ScanLine(y));
    } else if (ReadScanlines(*state.Session, band, rows) != TJpegOutcome::Done) {
        if (state.Bytes->Failed() != 0) throw CannotOpenError(state.Name, state.Bytes->Failed());
        throw DamagedError(TPictureFormat::Jpeg);
    }
    state.NextRow += rows;
}

}  // namespace mirvane
