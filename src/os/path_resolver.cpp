#include "os/path_resolver.h"

#include <dirent.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/atomic_file.h"
#include "os/case_fold.h"

namespace {

// Sorted by folded name, then by the name's bytes, so the first of a run of equal folded names is
// the first in byte order.
using Listing = std::vector<std::pair<std::string, std::string>>;

constexpr size_t kMaxCachedFolders = 2048;

std::mutex g_cacheLock;
std::unordered_map<std::string, Listing> g_listings;

bool ReadListing(const std::string& folder, Listing& out) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    out.clear();
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // A writer's temporary file is never a game's file, even when a crash left it behind.
        if (name == "." || name == ".." || IsAtomicTempName(name)) continue;
        out.emplace_back(FoldNameUtf8(name), std::move(name));
    }
    closedir(dir);
    std::sort(out.begin(), out.end());
    return true;
}

// The on-disk spelling of `component` inside `folder`, or the empty text when none matches.
std::string MatchComponent(const std::string& folder, const std::string& component) {
    const std::string folded = FoldNameUtf8(component);
    std::lock_guard<std::mutex> lock(g_cacheLock);
    bool fresh = false;
    auto it = g_listings.find(folder);
    if (it == g_listings.end()) {
        Listing listing;
        if (!ReadListing(folder, listing)) return {};
        if (g_listings.size() >= kMaxCachedFolders) g_listings.clear();
        it = g_listings.emplace(folder, std::move(listing)).first;
        fresh = true;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Listing& listing = it->second;
        auto first = std::lower_bound(listing.begin(), listing.end(), folded,
                                      [](const auto& entry, const std::string& key) { return entry.first < key; });
        if (first != listing.end() && first->first == folded) {
            for (auto e = first; e != listing.end() && e->first == folded; ++e) {
                if (e->second == component) return component;
            }
            return first->second;
        }
        if (fresh) break;
        if (!ReadListing(folder, it->second)) {
            g_listings.erase(it);
            return {};
        }
        fresh = true;
    }
    return {};
}

std::string FolderKey(std::string_view folder) {
    std::string key = NormalizeSeparators(folder);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

}  // namespace

std::string NormalizeSeparators(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

std::string ResolvePathCaseInsensitive(std::string_view absolutePath, int* missingComponents,
                                       std::string_view knownPrefix) {
    if (missingComponents != nullptr) *missingComponents = 0;
    if (absolutePath.find('\0') != std::string_view::npos) return {};
    std::string path = NormalizeSeparators(absolutePath);
    if (path.empty() || path[0] != '/') return {};

    std::string current = "/";
    size_t pos = 1;
    if (!knownPrefix.empty() && knownPrefix.back() == '/' && path.compare(0, knownPrefix.size(), knownPrefix) == 0) {
        current.assign(knownPrefix.data(), knownPrefix.size() - 1);
        if (current.empty()) current = "/";
        pos = knownPrefix.size();
    }

    int missing = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        size_t end = slash == std::string::npos ? path.size() : slash;
        std::string component = path.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") return {};
        std::string onDisk = missing == 0 ? MatchComponent(current, component) : std::string();
        if (onDisk.empty()) {
            ++missing;
            onDisk = component;
        }
        if (current.back() != '/') current += '/';
        current += onDisk;
    }
    if (missingComponents != nullptr) *missingComponents = missing;
    return current;
}

void InvalidateFolderListing(std::string_view absoluteFolder) {
    std::string key = FolderKey(absoluteFolder);
    std::lock_guard<std::mutex> lock(g_cacheLock);
    g_listings.erase(key);
}

void InvalidateFolderListingsUnder(std::string_view absoluteFolder) {
    std::string key = FolderKey(absoluteFolder);
    std::string prefix = key == "/" ? key : key + "/";
    std::lock_guard<std::mutex> lock(g_cacheLock);
    for (auto it = g_listings.begin(); it != g_listings.end();) {
        if (it->first == key || it->first.compare(0, prefix.size(), prefix) == 0) {
            it = g_listings.erase(it);
        } else {
            ++it;
        }
    }
}
