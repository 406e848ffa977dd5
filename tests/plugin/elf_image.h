// Reads what a host sees of a built library file: its sections by name and
// the symbols it exports. Handles both ELF classes, so the 32-bit and the
// 64-bit builds are read alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

class ElfImage {
public:
    // False with `error` set when the file cannot be read or is no ELF file.
    bool Load(const std::string& path, std::string& error);

    // The bytes of the named section, or nothing when there is none.
    std::optional<std::vector<uint8_t>> Section(const std::string& name) const;
    // Names of the defined global and weak symbols of the dynamic symbol table.
    std::vector<std::string> DefinedDynamicSymbols() const;

private:
    struct SectionInfo {
        std::string name;
        uint32_t type = 0;
        uint64_t offset = 0, size = 0;
        uint32_t link = 0;
    };
    template <typename Ehdr, typename Shdr>
    bool ReadSections(std::string& error);
    template <typename Sym>
    std::vector<std::string> ReadDynamicSymbols() const;
    const SectionInfo* Find(uint32_t type) const;

    std::vector<uint8_t> file_;
    std::vector<SectionInfo> sections_;
    bool is64_ = false;
};

}  // namespace corvane::testing
