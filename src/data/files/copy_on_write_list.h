#pragma once
// A list whose copies share one vector until a side changes it; the side that changes it first
// makes the vector its own. Empty lists hold no vector at all.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

template <class T>
class CopyOnWriteList {
public:
    CopyOnWriteList() = default;
    explicit CopyOnWriteList(std::vector<T> records) { Replace(std::move(records)); }

    const std::vector<T>& Records() const {
        static const std::vector<T> kNone;
        return list_ ? *list_ : kNone;
    }
    // The vector to change, made this side's alone first when it is shared.
    std::vector<T>& Own() {
        if (!list_) {
            list_ = std::make_shared<std::vector<T>>();
        } else if (list_.use_count() > 1) {
            list_ = std::make_shared<std::vector<T>>(*list_);
        }
        return *list_;
    }
    // A fresh vector: one shared with another side is not copied only to be overwritten.
    void Replace(std::vector<T> records) {
        list_ = records.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(records));
    }
    void Reset() { list_.reset(); }
    // Record i, which the pointer keeps alive with the whole vector.
    std::shared_ptr<const T> Share(size_t i) const { return std::shared_ptr<const T>(list_, &Records()[i]); }

private:
    std::shared_ptr<std::vector<T>> list_;  // null when empty
};
