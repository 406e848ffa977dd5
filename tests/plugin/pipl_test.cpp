// The property list that the host reads from the library: taken out of the
// built library's ".pipl" section and decoded field by field; and the
// library's exports, which must offer the host xFilter and nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf_image.h"

namespace corvane::testing {
namespace {

// Little-endian reads from a cursor that fails the test when it runs out.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    size_t position() const { return at_; }
    bool Has(size_t n) const { return bytes_.size() - at_ >= n; }
    // Assembles `width` bytes least significant first. Bytes 0C 02 01 00 read as 0x0001020C.
    // Reading stops at the end of the buffer and missing bytes count as zero, so a short buffer
    // gives small values rather than a crash.
    uint32_t U(size_t width) {
        uint32_t v = 0;
        for (size_t i = 0; i < width && at_ < bytes_.size(); ++i) v |= uint32_t(bytes_[at_++]) << (8 * i);
        return v;
    }
    // The eight bytes are assembled little-endian into a bit pattern, and memcpy then reinterprets
    // that pattern as the double.
    double Double() {
        uint64_t bits = 0;
        for (size_t i = 0; i < 8 && at_ < bytes_.size(); ++i) bits |= uint64_t(bytes_[at_++]) << (8 * i);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    // Copies bytes unchanged, NULs included. The result is shorter than n when the buffer ends
    // first.
    std::string Text(size_t n) {
        std::string s;
        for (size_t i = 0; i < n && at_ < bytes_.size(); ++i) s.push_back(char(bytes_[at_++]));
        return s;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

std::string Zeros(size_t n) { return std::string(n, '\0'); }
// Requires text no longer than n. Padded("Corvane", 32) gives the 7 letters followed by 25 NUL
// bytes.
std::string Padded(const std::string& text, size_t n) { return text + Zeros(n - text.size()); }

// The stored bytes of a four-character code: the characters reversed.
std::string Stored(const std::string& code) { return std::string(code.rbegin(), code.rend()); }

struct Atom {
    const char* name;
    uint32_t kind, flags, format;
    double low, high;
};

// One parameter body is 32 name bytes, number, kind and flags, the same low/high pair of doubles
// twice, then format, a constant 4 and 16 zero bytes. That is 32+12+32+8+16 = 100 bytes, the
// length each aPAR head declares.
void ExpectAtom(Reader& r, uint32_t number, const Atom& a) {
    SCOPED_TRACE(::testing::Message() << "parameter " << number);
    EXPECT_EQ(r.Text(32), Padded(a.name, 32));
    EXPECT_EQ(r.U(4), number);
    EXPECT_EQ(r.U(4), a.kind);
    EXPECT_EQ(r.U(4), a.flags);
    for (int range = 0; range < 2; ++range) {
        EXPECT_EQ(r.Double(), a.low);
        EXPECT_EQ(r.Double(), a.high);
    }
    EXPECT_EQ(r.U(4), a.format);
    EXPECT_EQ(r.U(4), 4u);
    EXPECT_EQ(r.Text(16), Zeros(16));
}

// Each property head is 16 bytes: the "MIB8" signature, the key with its characters reversed, the
// id, and the body length.
void ExpectPropertyHead(Reader& r, const std::string& key, uint32_t id, uint32_t length) {
    EXPECT_EQ(r.Text(4), "MIB8") << key;
    EXPECT_EQ(r.Text(4), Stored(key));
    EXPECT_EQ(r.U(4), id) << key;
    EXPECT_EQ(r.U(4), length) << key;
}

void ExpectPropertyList(const std::vector<uint8_t>& bytes) {
    // 942 = 10 header bytes + seven short properties (20+24+24+24+20+20+20) + aFLT (16+68) + six
    // aPAR (6×116).
    ASSERT_EQ(bytes.size(), 942u);
    Reader r(bytes);
    EXPECT_EQ(r.U(2), 1u);
    EXPECT_EQ(r.U(4), 0u);
    // 14 properties follow: seven short ones, aFLT and six aPAR.
    EXPECT_EQ(r.U(4), 14u);

    ExpectPropertyHead(r, "kind", 0, 4);
    EXPECT_EQ(r.Text(4), "tlFV");
    ExpectPropertyHead(r, "name", 0, 8);
    // One length byte (7) then the seven characters, filling the declared 8 bytes exactly. "catg"
    // below needs two zero bytes of padding to reach its 8.
    EXPECT_EQ(r.Text(8), "\x07" "Corvane");
    ExpectPropertyHead(r, "eMNA", 0, 8);
    EXPECT_EQ(r.Text(8), "\x07" "Corvane");
    ExpectPropertyHead(r, "catg", 0, 8);
    EXPECT_EQ(r.Text(8), std::string("\x05" "Video") + Zeros(2));
    ExpectPropertyHead(r, "ePVR", 0, 4);
    EXPECT_EQ(r.U(2), 2u);
    EXPECT_EQ(r.U(2), 3u);
    ExpectPropertyHead(r, "eSVR", 0, 4);
    EXPECT_EQ(r.U(2), 3u);
    EXPECT_EQ(r.U(2), 0u);
    ExpectPropertyHead(r, "eVER", 0, 4);
    EXPECT_EQ(r.Text(4), std::string("\0\0\x30\0", 4));

    ExpectPropertyHead(r, "aFLT", 0, 68);
    // The body is 68 bytes: five 32-bit fields (20), a 32-byte name and 16 zero bytes.
    EXPECT_EQ(r.U(4), 1u);
    EXPECT_EQ(r.U(4), 2u);
    EXPECT_EQ(r.U(4), 0u);
    EXPECT_EQ(r.U(4), 0x0001020Cu);
    EXPECT_EQ(r.U(4), 6u);
    EXPECT_EQ(r.Text(32), Padded("Corvane", 32));
    EXPECT_EQ(r.Text(16), Zeros(16));

    // The blank entries stand for unused parameter slots, whose bodies are all zero apart from
    // their numbers and the constant 4.
    const Atom atoms[6] = {
        {"Luma Level", 11, 2, 8, 0.0, 64.0}, {"", 0, 0, 0, 0.0, 0.0}, {"Color Level", 11, 2, 8, 0.0, 64.0},
        {"", 0, 0, 0, 0.0, 0.0},             {"", 0, 0, 0, 0.0, 0.0}, {"Sharp", 11, 2, 8, 0.5, 2.0},
    };
    for (uint32_t id = 0; id < 6; ++id) {
        ExpectPropertyHead(r, "aPAR", id, 100);
        // The head's id is the slot index from 0, while the parameter number inside the body
        // counts from 1.
        ExpectAtom(r, id + 1, atoms[id]);
    }
    // Reads never pass the end of the buffer, so this catches bytes left unread after the last
    // parameter.
    EXPECT_EQ(r.position(), bytes.size()) << "nothing after the last property";
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // If the file cannot be opened, the vector comes back empty and fails the 942-byte size check.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PropertyList, LibrarySectionDecodesFieldByField) {
    ElfImage library;
    std::string error;
    ASSERT_TRUE(library.Load(CORVANE_PLUGIN_FILE, error)) << error;
    const auto section = library.Section(".pipl");
    ASSERT_TRUE(section.has_value()) << "the library has no .pipl section";
    ExpectPropertyList(*section);
}

TEST(PropertyList, FileBesideTheLibraryHasTheSameBytes) {
    ElfImage library;
    std::string error;
    ASSERT_TRUE(library.Load(CORVANE_PLUGIN_FILE, error)) << error;
    const std::vector<uint8_t> file = ReadFile(CORVANE_PIPL_FILE);
    ExpectPropertyList(file);
    // An optional compared with a vector is equal only when it holds a value equal to that vector.
    EXPECT_EQ(library.Section(".pipl"), file);
}

TEST(Exports, XFilterIsTheOnlyEntry) {
    ElfImage library;
    std::string error;
    ASSERT_TRUE(library.Load(CORVANE_PLUGIN_FILE, error)) << error;
    // Exact equality: any extra defined dynamic symbol, or a missing xFilter, fails the test.
    EXPECT_EQ(library.DefinedDynamicSymbols(), std::vector<std::string>{"xFilter"});
}

}  // namespace
}  // namespace corvane::testing
