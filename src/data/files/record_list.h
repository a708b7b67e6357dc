#pragma once
// Lists read from files grow as their records arrive: a count that a file claims costs nothing
// until its records are read, and the room reserved never runs past the claim.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Appends one record built from args to a list whose file claims `claimed` records in all.
template <class T, class... Args>
T& AppendReadRecord(std::vector<T>& list, size_t claimed, Args&&... args) {
    if (list.size() == list.capacity() && claimed > list.size()) {
        list.reserve(std::min(claimed, std::max<size_t>(8, list.capacity() * 2)));
    }
    return list.emplace_back(std::forward<Args>(args)...);
}
