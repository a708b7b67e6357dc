#pragma once
// Names of resources a game named (fonts, mask images, inline images) that could not be loaded. Each
// owner keeps one set and empties it at its reset: a failed name is reported once and not tried again
// until then, so a missing file never raises an error box on every drawn frame.
#include <set>
#include <string>

class MissingResources {
public:
    bool Contains(const std::string& name) const { return names_.count(name) != 0; }
    // Records a failed name; true the first time since the last Clear, when the caller reports it.
    bool Add(const std::string& name) { return names_.insert(name).second; }
    bool Empty() const { return names_.empty(); }
    void Clear() { names_.clear(); }

private:
    std::set<std::string> names_;
};
