/*
 * Builds a test archive as one string. File paths become a tree of nodes, and folders are listed
 * breadth-first from the root. That order fixes the name table, the 72-byte file table entries and
 * the 32-byte folder records. Entry data is optionally LZ-compressed, Huffman-coded whole or at
 * both ends, and XORed with a key made from its upper-cased path. The tables are joined,
 * optionally packed and keyed, and a 64-byte header pointing at the data area and the table goes
 * in front.
 */
#include "support/archive_writer.h"

#include <cstdio>
#include <map>
#include <memory>

#include "data/archive/archive_key.h"
#include "os/code_page.h"
#include "support/archive_compress.h"

namespace dunro_test {
namespace {

// All ones marks an absent value: an unused LZ or Huffman stage, or the root's parent folder.
constexpr uint64_t kNone = ~0ull;

void PutU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Name units are one byte, except in two code pages with 2-byte units and two with 4-byte units.
// BigEndian marks one of each as big-endian.
int UnitSize(uint32_t cp) { return cp == 1200 || cp == 1201 ? 2 : cp == 32766 || cp == 32767 ? 4 : 1; }
bool BigEndian(uint32_t cp) { return cp == 1201 || cp == 32767; }

void PutUnit(std::string& out, uint32_t cp, uint32_t v) {
    const int n = UnitSize(cp);
    for (int i = 0; i < n; ++i) {
        const int shift = BigEndian(cp) ? (n - 1 - i) * 8 : i * 8;
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

// A UTF-8 name in the archive's code page.
std::string Encode(const std::string& utf8, uint32_t cp) {
    if (cp == 65001 || cp == 32764) return utf8;
    const std::wstring wide = Utf8BytesToWide(utf8);
    std::string out;
    if (UnitSize(cp) == 4) {
        for (wchar_t c : wide) PutUnit(out, cp, static_cast<uint32_t>(c));
        return out;
    }
    if (UnitSize(cp) == 2) {
        for (wchar_t c : wide) {
            uint32_t v = static_cast<uint32_t>(c);
            // Characters above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600,
            // which gives 0xD83D then 0xDE00.
            if (v >= 0x10000) {
                v -= 0x10000;
                PutUnit(out, cp, 0xD800 + (v >> 10));
                PutUnit(out, cp, 0xDC00 + (v & 0x3FF));
            } else {
                PutUnit(out, cp, v);
            }
        }
        return out;
    }
    return WideToCodePage(wide, static_cast<int>(cp));
}

// ASCII a-z upper-cased, one character at a time; lead and trail bytes of the double-byte code
// pages and whole UTF-16/32 units are characters.
std::string Upper(const std::string& name, uint32_t cp) {
    std::string out;
    const int unit = UnitSize(cp);
    size_t i = 0;
    while (i < name.size()) {
        const auto b = static_cast<uint8_t>(name[i]);
        if (unit > 1) {
            uint32_t v = 0;
            for (int k = 0; k < unit; ++k) {
                const int shift = BigEndian(cp) ? (unit - 1 - k) * 8 : k * 8;
                v |= static_cast<uint32_t>(static_cast<uint8_t>(name[i + k])) << shift;
            }
            // In unit code pages each whole unit is decoded in its byte order, and only values a
            // to z change, to A to Z.
            PutUnit(out, cp, v >= 'a' && v <= 'z' ? v - 32 : v);
            i += static_cast<size_t>(unit);
            continue;
        }
        const bool lead = (cp == 932 && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) ||
                          ((cp == 936 || cp == 949 || cp == 950) && b >= 0x81 && b <= 0xFE);
        // A lead byte and the byte after it are copied unchanged, so a trail byte in the a-z range
        // is not upper-cased. A lead byte that ends the name is treated as a single byte.
        if (lead && i + 1 < name.size()) {
            out += name.substr(i, 2);
            i += 2;
            continue;
        }
        out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b));
        ++i;
    }
    return out;
}

struct Node {
    std::string name;  // encoded in the code page
    bool folder = false;
    const ArchiveFixtureFile* file = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
    // Layout.
    uint64_t entryOffset = 0;   // own entry in the file table
    uint64_t folderRecord = 0;  // folders: offset in the folder table
    uint64_t nameOffset = 0;
};

Node* Child(Node& parent, const std::string& name, bool folder) {
    for (auto& c : parent.children) {
        if (c->name == name && c->folder == folder) return c.get();
    }
    parent.children.push_back(std::make_unique<Node>());
    Node* n = parent.children.back().get();
    n->name = name;
    n->folder = folder;
    n->parent = &parent;
    return n;
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::string BuildArchive(const std::vector<ArchiveFixtureFile>& files, const ArchiveFixtureOptions& options) {
    const uint32_t cp = options.codePage;
    Node root;
    root.folder = true;
    auto addFolders = [&](const std::vector<std::string>& parts, size_t count) {
        Node* at = &root;
        for (size_t i = 0; i < count; ++i) at = Child(*at, Encode(parts[i], cp), true);
        return at;
    };
    for (const std::string& folder : options.emptyFolders) {
        std::vector<std::string> parts = SplitPath(folder);
        addFolders(parts, parts.size());
    }
    for (const ArchiveFixtureFile& f : files) {
        std::vector<std::string> parts = SplitPath(f.path);
        // Every part but the last is a folder, created if absent. The last part names the file.
        Node* folder = addFolders(parts, parts.size() - 1);
        Child(*folder, Encode(parts.back(), cp), false)->file = &f;
    }

    // Folders in breadth-first order; each folder's entries form one block of the file table.
    std::vector<Node*> folders{&root};
    // Appending while indexing makes this a breadth-first walk with the root first, so folders[i]
    // gets folder record i * 32.
    for (size_t i = 0; i < folders.size(); ++i) {
        for (auto& c : folders[i]->children) {
            if (c->folder) folders.push_back(c.get());
        }
    }

    // Name table: the root's empty name first, then every entry's.
    std::string names;
    auto addName = [&](Node& n) {
        n.nameOffset = names.size();
        const std::string upper = Upper(n.name, cp);
        // Padding always adds at least one NUL: a 3-byte name pads to 4 and a 4-byte name to 8.
        const size_t padded = upper.size() + (4 - upper.size() % 4);
        uint32_t parity = 0;
        for (unsigned char c : upper) parity += c;
        PutU16(names, static_cast<uint16_t>(padded / 4));
        PutU16(names, static_cast<uint16_t>(parity));
        // The upper-cased name and then the name as encoded follow, each padded to the same
        // length. This works because Upper keeps the byte count.
        names += upper + std::string(padded - upper.size(), '\0');
        names += n.name + std::string(padded - n.name.size(), '\0');
    };
    addName(root);
    for (Node* f : folders) {
        for (auto& c : f->children) addName(*c);
    }

    // File table offsets: the root's own entry at 0, then the blocks.
    uint64_t next = 72;
    std::map<const Node*, uint64_t> blockStart;
    for (Node* f : folders) {
        blockStart[f] = next;
        for (size_t i = 0; i < f->children.size(); ++i) f->children[i]->entryOffset = next + i * 72;
        next += f->children.size() * 72;
    }
    for (size_t i = 0; i < folders.size(); ++i) folders[i]->folderRecord = i * 32;

    // Entry data.
    const std::string prefix = options.keyString ? options.keyString->substr(0, 63) : std::string();
    const uint64_t k = static_cast<uint64_t>(options.huffmanSpanKiB) * 1024;
    std::string dataArea;
    struct Stored {
        uint64_t address = 0, size = 0, lz = kNone, huffman = kNone;
    };
    std::map<const Node*, Stored> stored;
    for (Node* f : folders) {
        for (auto& c : f->children) {
            if (c->folder) continue;
            const ArchiveFixtureFile& file = *c->file;
            const std::string& data = file.data;
            Stored s;
            s.size = data.size();
            std::string bytes = data;
            if (file.lz) {
                std::vector<uint8_t> lz = CompressLz(data);
                bytes.assign(lz.begin(), lz.end());
                s.lz = bytes.size();
            }
            if (file.huffman) {
                const uint64_t sizeS = bytes.size();
                // Span 255 always codes the whole entry. With span 1, k is 1024, so a 5000-byte
                // input codes bytes 0-1023 and 3976-4999 together and appends the 2952 middle
                // bytes raw after that stream.
                const bool whole = options.huffmanSpanKiB == 255 || sizeS <= 2 * k;
                if (whole) {
                    std::vector<uint8_t> h = CompressHuffman(bytes);
                    s.huffman = h.size();
                    bytes.assign(h.begin(), h.end());
                } else {
                    std::string ends = bytes.substr(0, k) + bytes.substr(sizeS - k);
                    std::vector<uint8_t> h = CompressHuffman(ends);
                    s.huffman = h.size();
                    bytes = std::string(h.begin(), h.end()) + bytes.substr(k, sizeS - 2 * k);
                }
            }
            if (!options.noKey) {
                std::string keyText = prefix;
                // The key text is the prefix followed by the upper-cased names from the entry up
                // to the root, leaf first. BasicData/Game.dat in UTF-8 gives GAME.DATBASICDATA
                // after the prefix.
                for (Node* n = c.get(); n != &root; n = n->parent) keyText += Upper(n->name, cp);
                keyText = keyText.substr(0, 2040);
                const ArchiveKey key = MakeArchiveKey(keyText);
                // The XOR runs over the stored bytes but is passed the entry's original size.
                XorWithArchiveKey(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), s.size, key);
            }
            s.address = dataArea.size();
            dataArea += bytes;
            stored[c.get()] = s;
        }
    }

    // File and folder tables.
    auto putEntry = [&](std::string& out, const Node& n) {
        PutU64(out, n.nameOffset);
        const ArchiveFixtureFile* f = n.file;
        PutU64(out, n.folder ? 0x10 : 0x20);
        PutU64(out, f ? f->creationTime : 0);
        PutU64(out, f ? f->lastWriteTime : 0);
        PutU64(out, f ? f->lastWriteTime : 0);
        if (n.folder) {
            PutU64(out, n.folderRecord);
            PutU64(out, 0);
            PutU64(out, kNone);
            PutU64(out, kNone);
        } else {
            const Stored& s = stored.at(&n);
            PutU64(out, s.address);
            PutU64(out, s.size);
            PutU64(out, s.lz);
            PutU64(out, s.huffman);
        }
    };
    std::string fileTable;
    putEntry(fileTable, root);
    for (Node* f : folders) {
        for (auto& c : f->children) putEntry(fileTable, *c);
    }
    std::string folderTable;
    for (Node* f : folders) {
        // A folder record holds its own entry offset, its parent's record offset, its child count
        // and its block's start. The root has entry 0 and no parent, and a folder with no children
        // has block start 0.
        PutU64(folderTable, f == &root ? 0 : f->entryOffset);
        PutU64(folderTable, f == &root ? kNone : f->parent->folderRecord);
        PutU64(folderTable, f->children.size());
        PutU64(folderTable, f->children.empty() ? 0 : blockStart[f]);
    }

    std::string table = names + fileTable + folderTable;
    std::string storedTable = table;
    // A packed table is LZ then Huffman over the whole table, while the header keeps the unpacked
    // size.
    if (!options.plainTable) {
        std::vector<uint8_t> lz = CompressLz(table);
        std::vector<uint8_t> h = CompressHuffman(lz.data(), lz.size());
        storedTable.assign(h.begin(), h.end());
    }
    if (!options.noKey) {
        // Without a key string the table key comes from the empty text, and with one from its
        // first 63 bytes. Either way the offset argument is 0 rather than an entry size.
        const ArchiveKey key = MakeArchiveKey(options.keyString ? prefix : std::string());
        XorWithArchiveKey(reinterpret_cast<uint8_t*>(storedTable.data()), storedTable.size(), 0, key);
    }

    std::string out;
    PutU16(out, 0x5844);
    PutU16(out, 8);
    PutU32(out, static_cast<uint32_t>(table.size()));
    PutU64(out, 64);
    // Data starts right after the 64-byte header and the table right after the data. The file and
    // folder table offsets are relative to the table.
    PutU64(out, 64 + dataArea.size());
    PutU64(out, names.size());
    PutU64(out, names.size() + fileTable.size());
    PutU32(out, cp);
    // Bit 0 marks an unkeyed archive and bit 1 a plain table.
    PutU32(out, (options.noKey ? 1u : 0u) | (options.plainTable ? 2u : 0u));
    out.push_back(static_cast<char>(options.huffmanSpanKiB));
    // The fields so far take 2+2+4+8*4+4+4+1 = 49 bytes, and 15 zero bytes pad the header to 64.
    out.append(15, '\0');
    return out + dataArea + storedTable;
}

void WriteArchive(const std::filesystem::path& path, const std::vector<ArchiveFixtureFile>& files,
                  const ArchiveFixtureOptions& options) {
    std::filesystem::create_directories(path.parent_path());
    const std::string bytes = BuildArchive(files, options);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // If the file cannot be opened, nothing is written and no error is reported.
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace dunro_test
