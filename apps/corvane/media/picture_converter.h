// Pictures to BGRA and back with libswscale, in the colours each side
// declares: the YCbCr matrix (BT.601, BT.709, BT.2020, ...) and the range
// (limited or full) of its tags.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <memory>

struct SwsContext;

namespace corvane::app::media {

// The colour description of a stream, as its tags give it.
struct ColourTags {
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
};

// The matrix (an SWS_CS_* value) for a stream's tag; an untagged stream is
// taken as BT.709 from 720 lines up and as BT.601 below, as players do.
int ConversionMatrix(AVColorSpace space, int height);
// Full range for tagged full-range streams and the "J" formats; else limited.
bool IsFullRange(AVColorRange range, AVPixelFormat format);

// The tags for pictures of `format` made from pictures tagged `in`: the same
// tags, except that RGB pictures say so and YCbCr pictures made from RGB get
// the matrix that ConversionMatrix assumes, in limited range.
ColourTags TagsForFormat(const ColourTags& in, AVPixelFormat inFormat, AVPixelFormat format, int height);

struct AvFree {
    void operator()(uint8_t* p) const;
};
using PictureBuffer = std::unique_ptr<uint8_t, AvFree>;

// Bytes per row of a BGRA picture that libswscale writes or reads: aligned
// for its vector code.
int BgraRowBytes(int width);
// A zeroed BGRA picture of BgraRowBytes(width) x height, with the room past
// its end that libswscale's vector code may write into (it stores whole
// vectors even where a narrow row ends); null when out of memory.
PictureBuffer AllocBgraPicture(int width, int height);

// Whether an interlaced picture of `format` and `height` rows is converted
// field by field, each field a picture of its own with every plane's rows
// two strides apart: where chroma rows are shared by neighbouring rows
// (4:2:0), so that converted whole, colour would mix between the fields.
// Other pictures convert row by row and go whole; so do those whose fields
// cannot be split that way: a palette is no rows, the rows of a Bayer mosaic
// depend on each other, and the chroma rows of 4:2:0 at a height of 4n + 2
// do not share out between the fields.
bool FieldsSplit(AVPixelFormat format, int height);

class PictureConverter {
public:
    // `in` describes the decoded pictures, `out` the pictures to encode.
    PictureConverter(const ColourTags& in, const ColourTags& out, int width, int height);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Converts interlaced pictures (of an even height) field by field where
    // FieldsSplit says so.
    void SetFields(bool fields) { fields_ = fields && height_ % 2 == 0; }

    // `frame` into BGRA rows `rowBytes` apart, scaled to the converter's size
    // when it has another. False when libswscale cannot convert its format.
    bool ToBgra(const AVFrame& frame, uint8_t* bgra, int rowBytes);
    // BGRA rows into `frame`, whose format, size and buffers are set.
    bool FromBgra(const uint8_t* bgra, int rowBytes, AVFrame& frame);

private:
    SwsContext* Context(SwsContext*& cached, int fromWidth, int fromHeight, AVPixelFormat from, AVPixelFormat to,
                        const ColourTags& tags, int parts);
    // 2 when pictures of `format` and `height` rows go field by field, else 1.
    int Parts(AVPixelFormat format, int height) const;

    ColourTags inTags_, outTags_;
    int width_, height_;
    bool fields_ = false;
    SwsContext* in_ = nullptr;
    SwsContext* out_ = nullptr;
};

}  // namespace corvane::app::media
