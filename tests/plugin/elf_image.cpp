/*
 * Loads a whole ELF file into memory, builds a table of its sections with their names, and from
 * that table returns a section's bytes by name or the defined global and weak symbols of the
 * dynamic symbol table. Section and DefinedDynamicSymbols only find anything after Load has
 * succeeded, because only Load fills sections_. The 32-bit and 64-bit layouts share one code path:
 * templates over the header, section and symbol structs are picked by the class byte. Fixed-size
 * structs are read through ReadAt, which refuses any read that would pass the end of the file.
 */
#include "elf_image.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace corvane::testing {

namespace {

template <typename T>
bool ReadAt(const std::vector<uint8_t>& file, uint64_t offset, T& out) {
    // The check is written so it cannot overflow: offset > size first, then size - offset <
    // sizeof(T). For a 64-byte file, offset 60 and an 8-byte T give 4 < 8, and the read fails.
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    // memcpy is used instead of a cast because the offset need not be aligned for T.
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

std::string StringAt(const std::vector<uint8_t>& file, uint64_t offset) {
    std::string text;
    while (offset < file.size() && file[offset] != 0) text.push_back(char(file[offset++]));
    return text;
}

}  // namespace

bool ElfImage::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // At least EI_NIDENT bytes are required, because EI_CLASS is read next.
    if (file_.size() < EI_NIDENT || std::memcmp(file_.data(), ELFMAG, SELFMAG) != 0) {
        error = path + " is no ELF file";
        return false;
    }
    // Every class byte other than ELFCLASS64 is read with the 32-bit layouts.
    is64_ = file_[EI_CLASS] == ELFCLASS64;
    return is64_ ? ReadSections<Elf64_Ehdr, Elf64_Shdr>(error) : ReadSections<Elf32_Ehdr, Elf32_Shdr>(error);
}

template <typename Ehdr, typename Shdr>
bool ElfImage::ReadSections(std::string& error) {
    Ehdr header;
    if (!ReadAt(file_, 0, header)) {
        error = "truncated ELF header";
        return false;
    }
    // An e_shnum of zero gives an empty table. No e_shstrndx can be below zero entries, so Load
    // then fails with "no section names".
    std::vector<Shdr> raw(header.e_shnum);
    for (size_t i = 0; i < raw.size(); ++i) {
        // Entries are read at sizeof(Shdr) strides from e_shoff; e_shentsize is not consulted.
        if (!ReadAt(file_, header.e_shoff + i * sizeof(Shdr), raw[i])) {
            error = "truncated section table";
            return false;
        }
    }
    if (header.e_shstrndx >= raw.size()) {
        error = "no section names";
        return false;
    }
    // Each sh_name is an offset into the section-name string table, so a name is read at that
    // table's file offset plus sh_name.
    const uint64_t names = raw[header.e_shstrndx].sh_offset;
    for (const Shdr& s : raw) {
        sections_.push_back({StringAt(file_, names + s.sh_name), s.sh_type, s.sh_offset, s.sh_size, s.sh_link});
    }
    return true;
}

std::optional<std::vector<uint8_t>> ElfImage::Section(const std::string& name) const {
    for (const SectionInfo& s : sections_) {
        if (s.name != name) continue;
        // A section whose range runs past the end of the file is answered as absent.
        if (s.offset + s.size > file_.size()) return std::nullopt;
        return std::vector<uint8_t>(file_.begin() + long(s.offset), file_.begin() + long(s.offset + s.size));
    }
    return std::nullopt;
}

// Returns the first section of the given type; any later ones are not seen.
const ElfImage::SectionInfo* ElfImage::Find(uint32_t type) const {
    for (const SectionInfo& s : sections_)
        if (s.type == type) return &s;
    return nullptr;
}

template <typename Sym>
std::vector<std::string> ElfImage::ReadDynamicSymbols() const {
    std::vector<std::string> names;
    const SectionInfo* symbols = Find(SHT_DYNSYM);
    // The dynamic symbol table's sh_link is the index of its string table. An index outside the
    // table gives no symbols.
    if (symbols == nullptr || symbols->link >= sections_.size()) return names;
    const SectionInfo& strings = sections_[symbols->link];
    // Entries are stepped at sizeof(Sym), so a trailing partial entry is skipped. Entry zero, the
    // null symbol, has SHN_UNDEF and is dropped by the filter below.
    for (uint64_t at = symbols->offset; at + sizeof(Sym) <= symbols->offset + symbols->size; at += sizeof(Sym)) {
        Sym sym;
        if (!ReadAt(file_, at, sym)) break;
        const unsigned binding = is64_ ? ELF64_ST_BIND(sym.st_info) : ELF32_ST_BIND(sym.st_info);
        // Undefined references and local symbols are dropped; only defined global and weak symbols
        // are kept.
        if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
        names.push_back(StringAt(file_, strings.offset + sym.st_name));
    }
    return names;
}

std::vector<std::string> ElfImage::DefinedDynamicSymbols() const {
    return is64_ ? ReadDynamicSymbols<Elf64_Sym>() : ReadDynamicSymbols<Elf32_Sym>();
}

}  // namespace corvane::testing
